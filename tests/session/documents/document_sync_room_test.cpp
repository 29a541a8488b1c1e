// Room clients editing synchronized documents through the test room's
// "sync" toolkit, with the application's runtime script: they converge, yjs
// in node reads what the room logged, and a document node wrote opens with
// its content.

#include "session/documents/document_runtime_impl.h"

#include "core/logging.h"
#include "session/documents/document_tree.h"
#include "session/documents/runtime_test_support.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/documents/document_test_schema.h"
#include "tandrel/documents/document.h"
#include "tandrel/documents/sync_client.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::canonicalTree;
using testing::documentTree;

constexpr const char* kPath = "docs/plan.thread";

class DocumentSyncRoomTest : public testing::RoomClientFixture {
protected:
  DocumentSyncRoomTest() { sync.setDefaultSchema(testing::documentTestSchema().toJson()); }
  ~DocumentSyncRoomTest() override {
    other.reset();
    client.reset();
    async::drainMicrotasks();
  }

  RoomClient& startOther() {
    other = std::make_unique<RoomClient>(factoryFor({server.url()}));
    testing::waitFor(other->start());
    return *other;
  }
  static VornDocumentPtr open(RoomClient& room, const std::string& path = kPath) {
    return testing::waitFor(room.sync().open(path, testing::documentTestSchema()));
  }
  static nlohmann::json tree(const VornDocumentPtr& document) {
    return canonicalTree(documentTree(*document->root()));
  }
  // Waits (real time) until both mirrors hold the same tree.
  static bool converged(const VornDocumentPtr& a, const VornDocumentPtr& b) {
    return testing::pumpUntil([&] { return tree(a) == tree(b); });
  }

  // A document of the runtime whose whole state is large enough to merge on
  // the worker, and that state.
  std::pair<VornDocumentPtr, std::string> largeDocument() {
    auto source = VornDocument::create(testing::documentTestSchema(), [](const std::string&) {});
    for (int i = 0; i < 300; ++i) {
      source->root()->createChildElement("message", Json{{"author", std::string(400, char('a' + i % 26))}});
    }
    auto state = runtime->getState(source->documentID(), "");
    EXPECT_GE(state.size(), studio::DocumentRuntimeImpl::kWorkerPayloadBytes);
    return {source, std::move(state)};
  }

  LogCapture log;
  testing::InstalledRuntime runtime;
  testing::TestSyncToolkit sync{host};
  std::unique_ptr<RoomClient> other;
};

TEST_F(DocumentSyncRoomTest, TwoClientsEditingOneDocumentConverge) {
  auto a = open(startClient());
  auto b = open(startOther());

  auto message = a->root()->createChildElement("message", Json{{"author", "ann"}});
  message->createChildElement("text");
  ASSERT_TRUE(converged(a, b));

  // Both edit before either hears of the other.
  a->root()->setAttribute("title", "from a");
  b->root()->getNodeByID(*message->id())->createChildElement("image", Json{{"url", "from b"}});
  b->root()->createChildElement("event", Json{{"done", false}});
  message->setAttribute("state", "edited");
  ASSERT_TRUE(converged(a, b));
  EXPECT_EQ(*b->root()->getAttribute("title"), "from a");
  EXPECT_EQ(message->children().size(), 2u);

  // yjs in node, given what the room logged, has the same document.
  const auto fromNode = canonicalTree(testing::nodeTreeOf(sync.log(kPath)));
  EXPECT_EQ(fromNode, tree(a));
  EXPECT_EQ(fromNode, tree(b));
  EXPECT_FALSE(log.contains("error: "));
}

TEST_F(DocumentSyncRoomTest, EditsMadeWhileDisconnectedReachTheRoomOnRecovery) {
  auto a = open(startClient());
  auto b = open(startOther());
  a->root()->createChildElement("message", Json{{"author", "ann"}});
  ASSERT_TRUE(converged(a, b));

  connection(0).drop();
  ASSERT_TRUE(testing::pumpUntil([&] { return !a->isSynced(); }));
  a->root()->createChildElement("event", Json{{"done", true}});
  a->root()->setAttribute("title", "offline");
  EXPECT_NE(tree(a), tree(b));

  // The room client reconnects after its back-off; the document is attached
  // again and what the room lacks is sent.
  ASSERT_TRUE(runNextWait());
  ASSERT_TRUE(testing::pumpUntil([&] { return a->isSynced(); }));
  ASSERT_TRUE(converged(a, b));
  EXPECT_EQ(b->root()->getElementsByTagName("event").size(), 1u);
}

TEST_F(DocumentSyncRoomTest, ADocumentNodeWroteOpensWithItsContent) {
  const auto peer = QString::fromStdString(testing::sourceDir() + "/tests/session/documents/yjs_peer.mjs");
  const auto written = testing::runNode({peer, QStringLiteral("write")});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  const auto result = json::parse(written.out);
  std::vector<std::string> updates;
  for (const auto& update : result["updates"]) updates.push_back(update.get<std::string>());
  sync.setDocument("docs/from-node.thread", testing::documentTestSchema().toJson(), updates);

  auto document = open(startClient(), "docs/from-node.thread");
  EXPECT_EQ(tree(document), canonicalTree(result["tree"]));
  EXPECT_EQ(*document->root()->getAttribute("title"), "Written in node");
  EXPECT_FALSE(log.contains("error: "));
}

// A document whose state is too large to merge on the loop's thread opens
// whole (merged on the runtime's worker), and an edit made meanwhile to
// another document of the same runtime still reaches the room, after it.
TEST_F(DocumentSyncRoomTest, ALargeDocumentOpensWholeWhileOtherEditsWait) {
  const auto [source, state] = largeDocument();
  sync.setDocument("docs/large.thread", testing::documentTestSchema().toJson(), {state});

  auto& room = startClient();
  auto small = open(room);
  const auto logged = sync.log(kPath).size();
  auto opening = room.sync().open("docs/large.thread", testing::documentTestSchema());
  ASSERT_TRUE(testing::pumpUntil([&] { return runtime->isMerging() || opening.isDone(); }));
  EXPECT_TRUE(runtime->isMerging());
  small->root()->setAttribute("title", "meanwhile");
  auto large = testing::waitFor(opening);
  EXPECT_EQ(large->root()->children().size(), 300u);
  EXPECT_EQ(tree(large), tree(source));
  EXPECT_TRUE(testing::pumpUntil([&] { return sync.log(kPath).size() > logged; }));
  EXPECT_FALSE(log.contains("error: "));
}

// The connection drops while a large document merges: the vector recorded
// for the recovery predates the edits held behind the merge (made before the
// drop, never sent) and those made offline, so the room gets them all.
class DocumentSyncRoomDropTest : public DocumentSyncRoomTest, public ::testing::WithParamInterface<bool> {};

// The parameter: the edit is made before the drop (held behind the merge),
// else after the client saw the drop.
TEST_P(DocumentSyncRoomDropTest, EditsHeldOrMadeOfflineDuringAMergeReachTheRoomOnRecovery) {
  const bool beforeDrop = GetParam();
  const std::string title = beforeDrop ? "held before the drop" : "offline";
  const auto [source, state] = largeDocument();
  sync.setDocument("docs/large.thread", testing::documentTestSchema().toJson(), {state});
  auto& room = startClient();
  auto small = open(room);
  auto watcher = open(startOther());
  auto opening = room.sync().open("docs/large.thread", testing::documentTestSchema());
  ASSERT_TRUE(testing::pumpUntil([&] { return runtime->isMerging() || opening.isDone(); }));
  ASSERT_TRUE(runtime->isMerging());

  if (beforeDrop) small->root()->setAttribute("title", title);
  connection(0).drop();
  ASSERT_TRUE(testing::pumpUntil([&] { return !small->isSynced(); }));
  if (!beforeDrop) small->root()->setAttribute("title", title);
  // Otherwise the case would not be the one it names.
  ASSERT_TRUE(runtime->isMerging());

  auto large = testing::waitFor(opening);
  ASSERT_TRUE(runNextWait());
  ASSERT_TRUE(testing::pumpUntil([&] { return small->isSynced() && large->isSynced(); }));
  ASSERT_TRUE(converged(small, watcher));
  EXPECT_EQ(*watcher->root()->getAttribute("title"), title);
  EXPECT_EQ(tree(large), tree(source));
  EXPECT_FALSE(log.contains("error: "));
  EXPECT_FALSE(log.contains("unable to"));
}

INSTANTIATE_TEST_SUITE_P(EditTimes, DocumentSyncRoomDropTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "HeldBeforeTheDrop" : "Offline"; });

// The connection comes back while a merge runs (started as the room gets
// the first re-attach): every document is attached again, with what it
// lacked, and later edits reach the room.
TEST_F(DocumentSyncRoomTest, DocumentsReattachWhileAMergeRuns) {
  const std::vector<std::string> paths{kPath, "docs/notes.thread"};
  auto& room = startClient();
  auto& watching = startOther();
  std::vector<VornDocumentPtr> documents, watchers;
  for (const auto& path : paths) {
    documents.push_back(open(room, path));
    watchers.push_back(open(watching, path));
  }
  connection(0).drop();
  ASSERT_TRUE(testing::pumpUntil([&] { return !documents[0]->isSynced() && !documents[1]->isSynced(); }));
  documents[0]->root()->setAttribute("title", "offline");

  const auto [source, state] = largeDocument();
  auto target = VornDocument::create(testing::documentTestSchema(), [](const std::string&) {});
  std::optional<async::Future<void>> merge;
  sync.setOnStart([&](testing::TestSyncToolkit::OpenStream& stream) {
    if (!merge && stream.start && !(*stream.start)["vector"].is_null()) {
      merge = runtime->applyBackendChangesLater(state, target->documentID());
    }
    return false;
  });
  ASSERT_TRUE(runNextWait());
  ASSERT_TRUE(testing::pumpUntil([&] { return merge.has_value(); }));
  EXPECT_TRUE(runtime->isMerging());
  ASSERT_TRUE(testing::pumpUntil([&] { return documents[0]->isSynced() && documents[1]->isSynced(); }));
  testing::waitFor(*merge);
  EXPECT_EQ(tree(target), tree(source));
  ASSERT_TRUE(converged(documents[0], watchers[0]));
  EXPECT_EQ(*watchers[0]->root()->getAttribute("title"), "offline");

  documents[1]->root()->setAttribute("title", "after");
  ASSERT_TRUE(converged(documents[1], watchers[1]));
  EXPECT_EQ(*watchers[1]->root()->getAttribute("title"), "after");
  EXPECT_FALSE(log.contains("error: "));
  EXPECT_FALSE(log.contains("unable to"));
}

}  // namespace
}  // namespace tandrel
