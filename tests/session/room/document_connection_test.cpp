// The document connection against the test room's "sync" toolkit, with the
// tests' document runtime and the fake clock.

#include "session/room/document_connection.h"

#include "async/uncaught.h"
#include "core/logging.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/documents/document_test_schema.h"
#include "tandrel/documents/sync_client.h"
#include "support/peers/test_document_runtime.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using studio::DocumentConnection;

// Runs connections against a sync toolkit served by the fixture's host. Retry waits sit on the
// fake clock, so a test decides when each one ends, and the log capture makes the retry messages
// available for checking.
class DocumentConnectionTest : public testing::RoomClientFixture {
protected:
  // Gives the toolkit a schema to serve, which the tests that construct a connection without one
  // rely on.
  DocumentConnectionTest() { sync.setDefaultSchema(testing::documentTestSchema().toJson()); }

  // The next `count` opens fail with the room's error content.
  void failOpens(int count) {
    failuresLeft = count;
    // Returning true means the open has been dealt with here; false leaves it to the toolkit's
    // normal answer. After failOpens(2) the first two opens get the error and count down to 0, and
    // the third goes through.
    sync.setOnStart([this](testing::TestSyncToolkit::OpenStream& stream) {
      if (failuresLeft == 0) return false;
      --failuresLeft;
      stream.call->sendChunk(ErrorContent("not ready yet"));
      return true;
    });
  }
  // Filters by the message prefix, so other log output during a test cannot disturb the
  // comparison.
  std::vector<std::string> retryLines() const {
    std::vector<std::string> lines;
    for (const auto& record : log.records()) {
      if (record.message.starts_with("Retrying to open document: ")) lines.push_back(record.message);
    }
    return lines;
  }

  LogCapture log;
  testing::ScopedDocumentRuntime runtime;
  testing::TestSyncToolkit sync{host};
  int failuresLeft = 0;
};

TEST_F(DocumentConnectionTest, FailedOpensAreRetriedUntilTheDocumentOpens) {
  auto& room = startClient();
  failOpens(2);
  DocumentConnection connection(room, "docs/a.thread", testing::documentTestSchema());
  connection.start();

  // Each call lets one retry wait pass and returns its length: 500ms after the first failure,
  // twice that after the second.
  EXPECT_EQ(runNextWait(), async::Duration(500ms));
  EXPECT_EQ(runNextWait(), async::Duration(1s));
  ASSERT_TRUE(testing::pumpUntil([&] { return connection.document() != nullptr; }));
  EXPECT_EQ(connection.error(), nullptr);
  // The number in brackets is the retry index counted from 0, the same index that retryDelay()
  // takes.
  EXPECT_EQ(retryLines(), (std::vector<std::string>{"Retrying to open document: docs/a.thread (0)",
                                                    "Retrying to open document: docs/a.thread (1)"}));
  // Two refused opens and the one that succeeded.
  EXPECT_EQ(sync.opens().size(), 3u);
}

TEST_F(DocumentConnectionTest, TheErrorIsThereWhileItWaits) {
  auto& room = startClient();
  failOpens(1);
  DocumentConnection connection(room, "docs/a.thread");
  int notified = 0;
  auto listener = connection.addListener([&] { ++notified; });
  connection.start();
  // The clock is never advanced here, so the connection stays in the wait after its first failure
  // and the checks below see a stable state.
  ASSERT_TRUE(testing::pumpUntil([&] { return connection.error() != nullptr; }));
  EXPECT_EQ(describeError(connection.error()), "not ready yet");
  EXPECT_EQ(connection.document(), nullptr);
  // The failure notifies once; start() and the beginning of the wait add no notification of their
  // own.
  EXPECT_EQ(notified, 1);
}

TEST_F(DocumentConnectionTest, ADocumentOfAReplacedPathIsClosedWhenItArrives) {
  auto& room = startClient();
  testing::TestSyncToolkit::OpenStream* held = nullptr;
  sync.setOnStart([&](testing::TestSyncToolkit::OpenStream& stream) {
    // Holds back only the first path. The second one gets false and is answered normally, so it
    // can overtake the first.
    if (stream.path() != "docs/first.thread") return false;
    held = &stream;
    return true;
  });
  DocumentConnection connection(room, "docs/first.thread");
  connection.start();
  ASSERT_TRUE(testing::pumpUntil([&] { return held != nullptr; }));

  // Changes the path while the first open is still unanswered, so that open cannot simply be
  // closed yet.
  connection.update(room, "docs/second.thread");
  ASSERT_TRUE(testing::pumpUntil([&] { return connection.document() != nullptr; }));
  // The late answer delivers a document for a path the connection has left. It must be released,
  // or its reference would keep the path open, and it must not replace the second document.
  sync.answer(*held);
  ASSERT_TRUE(testing::pumpUntil([&] { return held->inputClosed; }));
  EXPECT_EQ(room.sync().referenceCount("docs/first.thread"), 0);
  EXPECT_EQ(room.sync().openPaths(), std::vector<std::string>{"docs/second.thread"});
  EXPECT_EQ(connection.path(), "docs/second.thread");
}

TEST_F(DocumentConnectionTest, ASchemaChangeAloneChangesNothingAndDisposeCloses) {
  auto& room = startClient();
  auto connection = std::make_unique<DocumentConnection>(room, "docs/a.thread");
  connection->start();
  ASSERT_TRUE(testing::pumpUntil([&] { return connection->document() != nullptr; }));
  // The generation is compared because an unchanged value shows that no new open was begun, which
  // a non-null document alone would not prove.
  const auto generation = connection->generation();
  connection->update(room, "docs/a.thread", testing::documentTestSchema());
  EXPECT_EQ(connection->generation(), generation);
  EXPECT_NE(connection->document(), nullptr);

  connection.reset();
  EXPECT_TRUE(testing::pumpUntil([&] { return room.sync().referenceCount("docs/a.thread") == 0; }));
  // The reference count can reach 0 before the peer has seen the stream end, hence the further
  // pumping when the input is not closed yet.
  EXPECT_TRUE(sync.lastOpen()->inputClosed || testing::pumpUntil([&] { return sync.lastOpen()->inputClosed; }));
}

TEST_F(DocumentConnectionTest, ClosingAPathThatIsNotOpenIsIgnored) {
  auto& room = startClient();
  async::UncaughtErrorCapture uncaught;
  studio::closeDocumentQuietly(room, "never/opened");
  // The sync client refuses it without asking the room.
  async::drainMicrotasks();
  // Checked after the microtasks have run, since an error from the close would only surface there.
  EXPECT_TRUE(uncaught.errors().empty());
}

// The delay is 500ms doubled once per retry: retry 6 gives 32s, and retry 7 would give 64s, which
// the limit cuts to 60s.
TEST(DocumentConnectionDelays, DoubleUpToSixtySeconds) {
  const std::vector<async::Duration> expected{500ms, 1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
  for (int retry = 0; retry < int(expected.size()); ++retry) {
    EXPECT_EQ(DocumentConnection::retryDelay(retry), expected[std::size_t(retry)]) << retry;
  }
  // Doubling this often would overflow a 64-bit count, so the limit has to hold without the full
  // product being computed.
  for (int retry : {20, 21, 64, 1000}) EXPECT_EQ(DocumentConnection::retryDelay(retry), 60s) << retry;
}

TEST_F(DocumentConnectionTest, TwentyFailuresInARowWaitSixtySecondsEach) {
  auto& room = startClient();
  // Far more failures than the 22 waits taken below, so no open succeeds during the loop.
  failOpens(1000);
  DocumentConnection connection(room, "docs/a.thread");
  connection.start();
  std::vector<async::Duration> waits;
  for (int i = 0; i < 22; ++i) {
    auto wait = runNextWait();
    ASSERT_TRUE(wait) << i;
    waits.push_back(*wait);
  }
  // Index 7 is the first wait at the limit; the two later ones show that it neither grows nor
  // starts over.
  EXPECT_EQ(waits[7], 60s);
  EXPECT_EQ(waits[20], 60s);
  EXPECT_EQ(waits[21], 60s);
}

}  // namespace
}  // namespace tandrel
