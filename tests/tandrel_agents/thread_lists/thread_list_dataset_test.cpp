// The dataset-backed thread list against the test dataset toolkit of a test
// room: table creation, the watch's snapshot and deltas, deletes, full
// re-reads and their races (timed by the fake clock), and closing.

#include "tandrel_agents/thread_lists/thread_list_dataset.h"

#include <gtest/gtest.h>

#include <deque>

#include "arrow/arrays.h"
#include "arrow/ipc_writer.h"
#include "async/async.h"
#include "core/errors.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"

namespace tandrel::testing {
namespace {

// Runs the dataset-backed thread list through a real room client connected to a test server, with
// a test dataset toolkit answering its calls. Opening creates the table if needed and then waits
// for the watch's snapshot; later inserts and path deletes are applied to the entries in place,
// while a delete that names no path triggers a search that reads the table again. Tests change
// rows through the toolkit, pump until the shared notification counter reaches a number, and then
// compare paths. Timers run on a fake clock, so the order in which overlapping searches finish is
// set by the test.
ArrowSchema threadSchema() {
  const auto& utf8 = ArrowUtf8Type::plain();
  return ArrowSchema({ArrowField("path", utf8, false), ArrowField("name", utf8), ArrowField("created_at", utf8),
                      ArrowField("modified_at", utf8)});
}

// Values stand in the column order of threadSchema. The name defaults to null, which that column
// allows, so that tests can check the derived name.
std::vector<ArrowValue> threadRow(std::string path, ArrowValue name = nullptr) {
  return {ArrowValue(std::move(path)), std::move(name), ArrowValue("c"), ArrowValue("m")};
}

class DatasetThreadListTest : public ::testing::Test {
 protected:
  DatasetThreadListTest() {
    // Set before the client starts, so that the connection made by start() is greeted.
    server.setOnConnection([](RoomServerConnection& connection) { greetRoomClient(connection); });
    RoomClient::Options options;
    options.reconnectTimeout = async::Duration::zero();
    room = std::make_unique<RoomClient>(WebSocketClientProtocol::createFactory(server.url(), "token"), options);
    waitFor(room->start());
  }
  // The repository refers to the room, so it goes first. Microtasks are drained while the server,
  // host and toolkit still exist, since those are members destroyed after this body.
  ~DatasetThreadListTest() override {
    repository.reset();
    room.reset();
    async::drainMicrotasks();
  }

  // A second call replaces the repository, which leaves references returned earlier dangling,
  // while the notification count carries on. When the reference is refused the constructor throws
  // before the assignment, so the previous repository stays.
  DatasetThreadStorage& makeRepository(const std::string& reference = "dataset://lists/threads") {
    repository = std::make_unique<DatasetThreadStorage>(reference, *room);
    listener = repository->addListener([this] { ++notifications; });
    return *repository;
  }

  [[nodiscard]] std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& entry : repository->entries()) out.push_back(entry.path);
    return out;
  }

  // Uses >= so that a count that has already moved past the target does not hang the wait. Tests
  // that need an exact number compare it separately.
  bool waitForNotifications(int count) {
    return pumpUntil([&] { return notifications >= count; });
  }

  // The clock comes before the server, host and room, so it is in place when they are built and
  // still there while they are torn down.
  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  TestRoomServer server;
  RoomToolHost host{server};
  TestDatasetToolkit datasets{host};
  std::unique_ptr<RoomClient> room;
  std::unique_ptr<DatasetThreadStorage> repository;
  Subscription listener;
  int notifications = 0;
};

TEST_F(DatasetThreadListTest, CreatesTheTableAndOpensWithItsSnapshot) {
  auto& list = makeRepository();
  waitFor(list.open());
  const auto* table = datasets.table("threads", {"lists"});
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->schema.fields().size(), 4u);
  EXPECT_EQ(table->schema.fields()[0].name(), "path");
  EXPECT_FALSE(table->schema.fields()[0].nullable());
  EXPECT_TRUE(table->schema.fields()[3].nullable());
  EXPECT_TRUE(list.entries().empty());
  waitFor(list.close());

  // Opening again keeps the table (created only when missing) and reads it.
  datasets.insertRows("threads", {threadRow("a/one.thread", "One"), threadRow(" a/two_chat.thread "), threadRow(" ")},
                      {"lists"});
  waitFor(list.open());
  // The blank path is skipped and " a/two_chat.thread " is trimmed. Its null name is replaced by
  // one derived from the path.
  EXPECT_EQ(paths(), (std::vector<std::string>{"a/one.thread", "a/two_chat.thread"}));
  EXPECT_EQ(list.entries()[1].name, "Two Chat");
  // Rows that arrive as part of opening do not notify; the caller learns of them through the
  // future of open.
  EXPECT_EQ(notifications, 0);
  waitFor(list.close());
}

TEST_F(DatasetThreadListTest, FollowsInsertsAndDeletes) {
  datasets.putTable("threads", threadSchema(),
                    {threadRow("a.thread"), threadRow("it's.thread"), threadRow("b.thread"), threadRow("c.thread")});
  auto& list = makeRepository("dataset://threads");
  waitFor(list.open());
  ASSERT_EQ(paths().size(), 4u);

  // An update of a known path keeps its place; a new one goes to the end.
  datasets.insertRows("threads", {threadRow("b.thread", "Renamed"), threadRow("d.thread")});
  // Both rows were inserted together and count as a single change.
  ASSERT_TRUE(waitForNotifications(1));
  EXPECT_EQ(paths(), (std::vector<std::string>{"a.thread", "it's.thread", "b.thread", "c.thread", "d.thread"}));
  EXPECT_EQ(list.entries()[2].name, "Renamed");

  // The quote in this path has to survive the trip through a delete predicate, where it is written
  // doubled, as in 'it''s.thread'.
  datasets.deleteRows("threads", "path", "it's.thread");
  ASSERT_TRUE(waitForNotifications(2));
  EXPECT_EQ(paths(), (std::vector<std::string>{"a.thread", "b.thread", "c.thread", "d.thread"}));

  // A delete whose predicate names no path re-reads the whole table.
  datasets.table("threads")->rows.erase(datasets.table("threads")->rows.begin());
  // The line above removes a.thread behind the watch's back, and this delete matches no row. The
  // entry can therefore only disappear if the table is really read again.
  datasets.deleteRows("threads", "name", "nobody");
  ASSERT_TRUE(waitForNotifications(3));
  EXPECT_EQ(paths(), (std::vector<std::string>{"b.thread", "c.thread", "d.thread"}));
  waitFor(list.close());

  // Entries stay after close, and nothing more is followed.
  const auto searches = host.callsOf("dataset", "search").size();
  datasets.insertRows("threads", {threadRow("e.thread")});
  // After the round trip, anything the insert would have caused has had time to arrive, so the
  // unchanged counts below are meaningful.
  ASSERT_TRUE(server.connection(0)->roundTrip());
  EXPECT_EQ(host.callsOf("dataset", "search").size(), searches);
  EXPECT_EQ(paths().size(), 3u);
  EXPECT_EQ(notifications, 3);
}

// A "search" that answers each call after its own delay on the fake clock,
// with the rows the table has when the call arrives.
class DelayedSearch {
 public:
  // Handles a call in three steps: "start" encodes the current rows and takes the next delay, the
  // first "pull" schedules that answer, and the next "pull" finds no answer left and closes the
  // stream. The handler captures this object and stays registered with the host, so the object has
  // to outlive the calls made to it.
  DelayedSearch(RoomToolHost& host, TestDatasetToolkit& datasets) : host_(host), datasets_(datasets) {
    HostedTool tool;
    tool.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
      call.respondOpen();
      return std::nullopt;
    };
    tool.onChunk = [this](HostedToolCall& call, const ContentPtr& chunk) -> ContentPtr {
      const auto* binary = contentAs<BinaryContent>(chunk);
      if (!binary) return nullptr;
      const std::string kind = binary->headers().value("kind", "");
      if (kind == "start") {
        const auto rows = datasets_.table("threads")->rows;
        std::vector<ArrowArrayPtr> columns;
        const auto schema = threadSchema();
        // Turns rows into columns, since a record batch holds one array per field: rows {a, n1}
        // and {b, n2} become columns {a, b} and {n1, n2}.
        for (std::size_t c = 0; c < 4; ++c) {
          std::vector<ArrowValue> values;
          for (const auto& row : rows) values.push_back(row[c]);
          columns.push_back(std::make_shared<ArrowValueArray>(schema.fields()[c], std::move(values)));
        }
        answers_[call.toolCallId()] = writeArrowIpcRecordBatch(schema, columns);
        // Delays are handed out in the order in which the calls start; once the queue is empty the
        // delay is zero.
        delays_[call.toolCallId()] = delays.empty() ? async::Duration::zero() : delays.front();
        if (!delays.empty()) delays.pop_front();
      } else if (kind == "pull") {
        // The timer outlasts this handler, so it holds the call through this pointer instead of
        // the reference passed in.
        const auto held = host_.findCall(call.toolCallId());
        if (const auto answer = answers_.find(call.toolCallId()); answer != answers_.end()) {
          const QByteArray bytes = answer->second;
          answers_.erase(answer);
          timers_.push_back(async::Timer::singleShot(delays_[call.toolCallId()], [held, bytes] {
            // The connection may be gone by the time the timer fires, and then nothing is sent.
            if (held->connection()) held->sendChunk(BinaryContent(bytes, {{"kind", "data"}}));
          }));
        } else {
          held->close();
        }
      }
      return nullptr;
    };
    host.addTool("dataset", "search", std::move(tool));
  }

  std::deque<async::Duration> delays;

 private:
  RoomToolHost& host_;
  TestDatasetToolkit& datasets_;
  std::map<std::string, QByteArray> answers_;
  std::map<std::string, async::Duration> delays_;
  std::vector<async::Timer> timers_;
};

TEST_F(DatasetThreadListTest, ARefreshThatFinishesAfterANewerOneIsDiscarded) {
  datasets.putTable("threads", threadSchema(), {threadRow("old.thread")});
  DelayedSearch search(host, datasets);
  auto& list = makeRepository("dataset://threads");
  waitFor(list.open());

  // The first re-read sees the table before the change and answers late; the
  // second sees it after and answers first.
  search.delays = {std::chrono::milliseconds(200), std::chrono::milliseconds(100)};
  datasets.deleteRows("threads", "name", "x");
  ASSERT_TRUE(pumpUntil([&] { return host.callsOf("dataset", "search").size() == 1; }));
  datasets.table("threads")->rows = {threadRow("new.thread")};
  datasets.deleteRows("threads", "name", "y");
  // Two pending timers mean that both answers are scheduled. Advancing the clock earlier could
  // miss one of them.
  ASSERT_TRUE(pumpUntil([&] {
    const auto calls = host.callsOf("dataset", "search");
    return calls.size() == 2 && clock.pendingTimers() >= 2;
  }));

  // At 100 ms the second search answers with new.thread. At 200 ms the first one answers with
  // old.thread and has to be ignored, so neither the entries nor the count may change.
  clock.advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(waitForNotifications(1));
  EXPECT_EQ(paths(), (std::vector<std::string>{"new.thread"}));

  clock.advance(std::chrono::milliseconds(100));
  // The closed input shows that the repository has finished with the first search, not merely that
  // the clock has moved.
  ASSERT_TRUE(pumpUntil([&] { return host.callsOf("dataset", "search")[0]->isInputClosed(); }));
  ASSERT_TRUE(server.connection(0)->roundTrip());  // the late answer has arrived
  EXPECT_EQ(paths(), (std::vector<std::string>{"new.thread"}));
  EXPECT_EQ(notifications, 1);
  waitFor(list.close());
}

TEST_F(DatasetThreadListTest, OpenFailures) {
  // The watch ends before its snapshot.
  HostedTool closing;
  // Opens the stream and closes it at once, so the watch ends with no snapshot and open would
  // otherwise wait forever.
  closing.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
    call.respondOpen();
    call.close();
    return std::nullopt;
  };
  host.addTool("dataset", "watch_table", closing);
  auto& list = makeRepository("dataset://threads");
  const auto opened = list.open();
  EXPECT_EQ(errorOf(opened), "Dataset thread list watch closed before initial snapshot.");
  EXPECT_NE(errorAs<StateError>(opened.error()), nullptr);

  // The table cannot be created.
  host.addTool("dataset", "create_table", HostedTool::replying(std::make_shared<ErrorContent>("no datasets here")));
  // The watch_table override is still in place, yet the error is the one from create_table, which
  // shows that the table is created before the watch begins.
  auto& other = makeRepository("dataset://threads");
  EXPECT_EQ(errorOf(other.open()), "no datasets here");

  // A malformed reference is refused on construction, before anything is opened.
  EXPECT_THROW(makeRepository("dataset:///threads"), ArgumentError);
}

}  // namespace
}  // namespace tandrel::testing
