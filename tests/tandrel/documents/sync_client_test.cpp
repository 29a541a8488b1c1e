// The document sync client against the test room server's "sync" toolkit,
// over real sockets, with the fake clock and the test document runtime.

#include "tandrel/documents/sync_client.h"

#include "core/text_codec.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/documents/document_test_schema.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::TestDocumentRuntime;
using testing::TestSyncToolkit;

TEST(SyncPath, Normalisation) {
  // The cases fit this order of steps: leading "./" pairs go first, then leading slashes, and a
  // lone "." that is left becomes empty. So "/." loses its slash and ends up empty, while
  // "/./docs/a.thread" keeps its "./" because the pairs were looked for before the slash went.
  // Further inside, nothing changes: "..", doubled slashes, a trailing slash and letter case all
  // stay.
  const std::pair<const char*, const char*> cases[] = {
      {"docs/a.thread", "docs/a.thread"},
      {"./docs/a.thread", "docs/a.thread"},
      {"/docs/a.thread", "docs/a.thread"},
      {"././docs/a.thread", "docs/a.thread"},
      {"//docs/a.thread", "docs/a.thread"},
      {"./ /x", " /x"},
      {".", ""},
      {"", ""},
      {"./.", ""},
      {"/.", ""},
      {"/./docs/a.thread", "./docs/a.thread"},  // "./" after the slashes stays
      {"docs/./a/../b//c/", "docs/./a/../b//c/"},
      {"Docs/A", "Docs/A"},
      {"..", ".."},
      {".hidden", ".hidden"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(normalizeSyncPath(path), expected) << path;
}

// Gives each test a document runtime, a sync toolkit on the room's host and, on request, a second
// client. The first client comes from the base fixture, which matters for the order of teardown.
class SyncClientTest : public testing::RoomClientFixture {
protected:
  // Lets tests open paths they never set up: the room answers those with this schema.
  SyncClientTest() { sync.setDefaultSchema(schemaJson); }
  // client belongs to the base fixture and would otherwise outlive runtime and sync, which are
  // members here and are destroyed earlier. Both clients are therefore dropped by hand, and the
  // microtasks they leave queued run while the toolkit and the runtime still exist.
  ~SyncClientTest() override {
    other.reset();
    client.reset();
    async::drainMicrotasks();
  }

  // Blocks until the open has finished. Tests that need the open while it is still pending, or
  // expect it to fail, call sync().open themselves.
  VornDocumentPtr open(RoomClient& room, const std::string& path) {
    return testing::waitFor(room.sync().open(path, testing::documentTestSchema()));
  }

  // A second participant in the same room.
  RoomClient& startOther() {
    // The fixture owns the second client, so the returned reference is valid until the destructor
    // or another call of startOther, which would replace it.
    other = std::make_unique<RoomClient>(factoryFor({server.url()}));
    testing::waitFor(other->start());
    return *other;
  }

  // Answers the next start chunk with `chunk`; the room ends the stream
  // once the client closes its input.
  void answerNextStartWith(ContentPtr chunk) {
    // The handler stays installed after the chunk is used. std::exchange empties nextAnswer on the
    // first start, so that start is reported as handled with true, and later starts return false
    // and get the toolkit's usual answer.
    nextAnswer = std::move(chunk);
    sync.setOnStart([this](TestSyncToolkit::OpenStream& stream) {
      if (!nextAnswer) return false;
      stream.call->sendChunk(*std::exchange(nextAnswer, nullptr));
      return true;
    });
  }

  [[nodiscard]] std::size_t registered() const { return runtime->registeredCount(); }

  const Json schemaJson = testing::documentTestSchema().toJson();
  testing::ScopedDocumentRuntime runtime;
  TestSyncToolkit sync{host};
  std::unique_ptr<RoomClient> other;
  ContentPtr nextAnswer;
};

TEST_F(SyncClientTest, StartChunkCarriesEveryKey) {
  auto& room = startClient();
  auto document = open(room, "/docs/plan.thread");
  auto withoutSchema = testing::waitFor(room.sync().open("docs/bare.thread"));

  ASSERT_EQ(sync.opens().size(), 2u);
  const auto& first = *sync.opens()[0];
  ASSERT_TRUE(first.start);
  // Values that are not given are sent as explicit nulls instead of being left out, so vector,
  // schema_path and initial_json are present even on a first open. The comparison is on the dumped
  // text, which makes the order of these assignments count.
  Json expected = Json::object();
  expected["kind"] = "start";
  expected["path"] = "docs/plan.thread";
  expected["create"] = true;
  expected["vector"] = nullptr;
  expected["schema"] = schemaJson;
  expected["schema_path"] = nullptr;
  expected["initial_json"] = nullptr;
  EXPECT_EQ(json::dump(*first.start), json::dump(expected));  // keys in this order
  // The start chunk is the sole request chunk so far. Its binary data is empty, since what it has
  // to say is in the start object.
  ASSERT_EQ(first.call->requestChunks().size(), 1u);
  EXPECT_TRUE(contentAs<BinaryContent>(first.call->requestChunks()[0])->data().isEmpty());
  EXPECT_EQ(first.call->arguments()["type"], "control");

  // The second open differs in its path and in its schema, which is null because the caller passed
  // none.
  expected["path"] = "docs/bare.thread";
  expected["schema"] = nullptr;
  EXPECT_EQ(json::dump(*sync.opens()[1]->start), json::dump(expected));
  // The room answered with its schema.
  EXPECT_EQ(withoutSchema->schema().toJson(), schemaJson);
  EXPECT_TRUE(document->isSynced());
  EXPECT_EQ(room.sync().openPaths(), (std::vector<std::string>{"docs/plan.thread", "docs/bare.thread"}));
}

TEST_F(SyncClientTest, PathsThatNormaliseAlikeShareOneDocumentAndStream) {
  auto& room = startClient();
  int notified = 0;
  auto listener = room.sync().addListener([&] { ++notified; });
  auto first = open(room, "docs/a.thread");
  // Each alias returns the same document and adds a reference. The first open and three aliases
  // make a count of 4, while the room sees one stream and the listener is called once, for the
  // open that created the entry.
  for (const char* alias : {"./docs/a.thread", "/docs/a.thread", "././docs/a.thread"}) {
    EXPECT_EQ(open(room, alias), first) << alias;
  }
  EXPECT_EQ(sync.opens().size(), 1u);
  EXPECT_EQ(room.sync().referenceCount("docs/a.thread"), 4);
  EXPECT_EQ(notified, 1);

  // Both "." and "" normalise to the empty path, which is a document of its own and takes the
  // second stream. "/./docs/a.thread" keeps its "./" after normalising, so it is a different
  // document and takes the third, at index 2.
  EXPECT_EQ(open(room, "."), open(room, ""));
  EXPECT_NE(open(room, "/./docs/a.thread"), first);
  EXPECT_EQ(sync.opens().size(), 3u);
  EXPECT_EQ(sync.opens()[2]->path(), "./docs/a.thread");
}

TEST_F(SyncClientTest, TheLastCloseEndsTheStreamAndUnregisters) {
  auto& room = startClient();
  auto document = open(room, "docs/a.thread");
  (void)open(room, "docs/a.thread");
  ASSERT_EQ(registered(), 1u);

  // Closing through an alias lowers the shared count from 2 to 1. While a reference is left, the
  // stream stays open and the document stays registered.
  testing::waitFor(room.sync().close("./docs/a.thread"));
  EXPECT_EQ(room.sync().referenceCount("docs/a.thread"), 1);
  EXPECT_TRUE(runtime->callsOf("unregisterDocument").empty());
  EXPECT_FALSE(sync.lastOpen()->inputClosed);

  // The count reaches 0 here, and the future completes after the input is closed and the document
  // unregistered, so the checks below need no pumping.
  testing::waitFor(room.sync().close("docs/a.thread"));
  EXPECT_TRUE(sync.lastOpen()->inputClosed);
  ASSERT_EQ(runtime->callsOf("unregisterDocument").size(), 1u);
  EXPECT_EQ(runtime->callsOf("unregisterDocument")[0].documentId, document->documentID());
  EXPECT_EQ(registered(), 0u);
  // The test's own pointer keeps the document object alive after the client has let go of it, so
  // it can still be asked for its state.
  EXPECT_FALSE(document->isSynced());
  EXPECT_EQ(room.sync().document("docs/a.thread"), nullptr);

  // A close without a matching open is an error and not ignored. The message has the normalised
  // path, so "./never" is reported as never.
  EXPECT_EQ(testing::roomErrorOf(room.sync().close("./docs/a.thread")).message(), "Not connected to docs/a.thread");
  EXPECT_EQ(testing::roomErrorOf(room.sync().close("./never")).message(), "Not connected to never");
}

TEST_F(SyncClientTest, ConcurrentOpensSendOneStartAndShareAFailure) {
  auto& room = startClient();
  answerNextStartWith(std::make_shared<ErrorContent>("no such document"));
  // Nothing is waited for between the two opens, so the second finds the first still pending and
  // joins it: one start chunk goes out, and its failure reaches both callers.
  auto first = room.sync().open("docs/a.thread");
  auto second = room.sync().open("./docs/a.thread");
  EXPECT_EQ(testing::roomErrorOf(first).message(), "no such document");
  EXPECT_EQ(testing::roomErrorOf(second).message(), "no such document");
  EXPECT_EQ(sync.opens().size(), 1u);
  // The failed entry must be gone, or the next open would be handed the old failure instead of
  // starting a new stream.
  EXPECT_TRUE(room.sync().openPaths().empty());

  // Without a failure, both get the one document.
  auto third = room.sync().open("docs/a.thread");
  auto fourth = room.sync().open("docs/a.thread");
  EXPECT_EQ(testing::waitFor(third), testing::waitFor(fourth));
  // Two streams in all: the failed one and the one that third and fourth share. Each caller still
  // holds its own reference, so this document takes two closes.
  EXPECT_EQ(sync.opens().size(), 2u);
  EXPECT_EQ(room.sync().referenceCount("docs/a.thread"), 2);
}

TEST_F(SyncClientTest, AnOpenDuringACloseWaitsAndOpensAfresh) {
  auto& room = startClient();
  auto first = open(room, "docs/a.thread");
  // The close is deliberately not waited for. An open issued while it runs must not be given the
  // document being torn down; it stays pending until the close is done and then creates a new
  // document on a second stream, leaving one registration.
  auto closing = room.sync().close("docs/a.thread");
  auto reopened = room.sync().open("docs/a.thread");
  EXPECT_FALSE(reopened.isDone());
  auto second = testing::waitFor(reopened);
  EXPECT_TRUE(closing.isDone());
  EXPECT_NE(second, first);
  EXPECT_EQ(sync.opens().size(), 2u);
  EXPECT_TRUE(sync.opens()[0]->inputClosed);
  EXPECT_EQ(registered(), 1u);
}

TEST_F(SyncClientTest, TheRoomsStateAndPayloadsReachTheDocument) {
  // The room holds two payloads from the start: the first inserts the element e1, the second sets
  // title on the root.
  sync.setDocument("docs/a.thread", schemaJson,
                   {TestDocumentRuntime::payloadOf({TestDocumentRuntime::insertDelta(
                        std::nullopt, 0, Json::array({TestDocumentRuntime::elementNode("event", {{"$id", "e1"}})}))}),
                    TestDocumentRuntime::payloadOf({TestDocumentRuntime::attributeDelta(
                        std::nullopt, Json::array({Json{{"name", "title"}, {"value", "Plans"}}}))})});
  auto& room = startClient();
  auto document = open(room, "docs/a.thread");
  // e1 is expected as soon as the open completes, whereas the title comes from the second payload
  // and may arrive later, so the test pumps events until it is there.
  EXPECT_TRUE(document->root()->getNodeByID("e1"));
  ASSERT_TRUE(testing::pumpUntil([&] { return document->root()->getAttribute("title") != nullptr; }));
  EXPECT_EQ(*document->root()->getAttribute("title"), "Plans");

  int changes = 0;
  auto listener = document->addListener([&] { ++changes; });
  // A change made on the room's side has to reach the open document and call its listener.
  sync.push("docs/a.thread",
            TestDocumentRuntime::payloadOf({TestDocumentRuntime::attributeDelta(
                "e1", Json::array({Json{{"name", "done"}, {"value", true}}}))}));
  ASSERT_TRUE(testing::pumpUntil([&] { return changes == 1; }));
  EXPECT_EQ(*document->root()->getNodeByID("e1")->getAttribute("done"), true);

  // A local edit's payload goes to the room as a "sync" chunk.
  auto message = document->root()->createChildElement("message", {{"author", "me"}});
  ASSERT_TRUE(testing::pumpUntil([&] { return sync.lastOpen()->payloads.size() == 1; }));
  EXPECT_EQ(json::dump(sync.lastOpen()->syncHeaders[0]), R"({"kind":"sync"})");
  const auto deltas = TestDocumentRuntime::deltasOf(sync.lastOpen()->payloads[0]);
  ASSERT_EQ(deltas.size(), 1u);
  // The payload must carry the id that the local node already has; with another id the room and
  // this client would name the same element differently.
  EXPECT_EQ(deltas[0]["elements"][1]["insert"][0]["element"]["attributes"]["$id"], *message->id());
}

TEST_F(SyncClientTest, AnEmptyStateOpensWithoutTheRuntime) {
  auto& room = startClient();
  auto document = open(room, "docs/new.thread");
  EXPECT_TRUE(document->isSynced());
  EXPECT_TRUE(document->synced().isDone());
  // There is nothing to apply, so the runtime is not called, yet the document has to count as
  // synced. Otherwise code waiting on synced() for a new document would never go on.
  EXPECT_TRUE(runtime->callsOf("applyBackendChanges").empty());
  EXPECT_TRUE(document->root()->children().empty());
}

TEST_F(SyncClientTest, EditsReachTheOtherParticipant) {
  auto& room = startClient();
  auto& second = startOther();
  auto mine = open(room, "docs/a.thread");
  // The leading slash is stripped before the path is sent, so both clients are attached to
  // docs/a.thread and see each other's edits.
  auto theirs = open(second, "/docs/a.thread");
  auto message = mine->root()->createChildElement("message", {{"author", "ana"}});
  ASSERT_TRUE(testing::pumpUntil([&] { return theirs->root()->getNodeByID(*message->id()) != nullptr; }));
  EXPECT_EQ(theirs->root()->toJson(true), mine->root()->toJson(true));
}

TEST_F(SyncClientTest, TheFirstChunkIsChecked) {
  // name labels the case in failure output, chunk is the room's first answer, and error is the
  // exact message the opener must get.
  struct Case {
    const char* name;
    ContentPtr chunk;
    const char* error;
  };
  // The cases go from the outside in: the kind of content, then the headers, then whether the path
  // is the one asked for. Error content passes its own text on to the caller, while the others
  // give a fixed message.
  const Case cases[] = {
      {"error content", std::make_shared<ErrorContent>("denied"), "denied"},
      {"text content", std::make_shared<TextContent>("state"), "unexpected return type from sync.open"},
      {"another kind", std::make_shared<BinaryContent>(QByteArray(), Json{{"kind", "sync"}, {"path", "a"}}),
       "Invalid return type from sync.open call"},
      {"no schema", std::make_shared<BinaryContent>(QByteArray(), Json{{"kind", "state"}, {"path", "a"}}),
       "Invalid return type from sync.open call"},
      {"a path that is not text",
       std::make_shared<BinaryContent>(QByteArray(), Json{{"kind", "state"}, {"path", 1}, {"schema", Json::object()}}),
       "Invalid return type from sync.open call"},
      {"another document",
       std::make_shared<BinaryContent>(QByteArray(), Json{{"kind", "state"}, {"path", "b"}, {"schema", Json::object()}}),
       "sync.open stream returned a mismatched path"},
  };
  auto& room = startClient();
  for (const auto& c : cases) {
    // Every round opens the same path, which works because a failed open leaves no entry behind; a
    // leftover would be shared with the next round and hide its chunk.
    answerNextStartWith(c.chunk);
    EXPECT_EQ(testing::roomErrorOf(room.sync().open("a")).message(), c.error) << c.name;
    EXPECT_TRUE(room.sync().openPaths().empty()) << c.name;
    // The opener can get its error before the room sees the input close, so this has to be pumped
    // for.
    EXPECT_TRUE(testing::pumpUntil([&] { return sync.lastOpen()->inputClosed; })) << c.name;
  }
  EXPECT_EQ(registered(), 0u);

  // A room path with a leading slash names the same document.
  sync.setOnStart([this](TestSyncToolkit::OpenStream& stream) {
    stream.call->sendChunk(BinaryContent(QByteArray(), Json{{"kind", "state"}, {"path", "/a"}, {"schema", schemaJson}}));
    return true;
  });
  EXPECT_TRUE(open(room, "a")->isSynced());

  // The response ending before its first chunk. The room closes once the
  // client has read the response (a close that the client reads together
  // with the invocation's response fails the invocation itself).
  sync.setOnStart([](TestSyncToolkit::OpenStream&) { return true; });
  auto opening = room.sync().open("b");
  ASSERT_TRUE(sync.waitForStarts(sync.opens().size()));
  ASSERT_TRUE(sync.lastOpen()->call->connection()->roundTrip());
  sync.lastOpen()->call->close();
  EXPECT_EQ(testing::roomErrorOf(opening).message(),
            "sync.open stream closed before the initial document state was returned");
}

// A room that answers the open with a single result instead of a stream,
// and then no longer answers the call's chunks (the start chunk among
// them): the opener fails at once, and the next open starts afresh.
TEST_F(SyncClientTest, AnOpenAnsweredWithoutAStreamFailsAtOnce) {
  auto& room = startClient();
  // This tool is registered under the same toolkit and name as the streaming one, so it answers
  // the opens in this test.
  auto single = testing::HostedTool::answering([](testing::HostedToolCall&) -> ContentPtr {
    return std::make_shared<JsonContent>(Json{{"ok", true}});
  });
  // With this off, the start chunk is never acknowledged. An open that waited for that
  // acknowledgement before looking at the response would hang here instead of failing.
  single.answerChunksAfterResponse = false;
  host.addTool("sync", "open", single);
  auto opening = room.sync().open("a", testing::documentTestSchema());
  EXPECT_EQ(testing::roomErrorOf(opening).message(), "unexpected return type from sync.open");
  EXPECT_TRUE(room.sync().openPaths().empty());
  EXPECT_EQ(registered(), 0u);
  // The start chunk reached the room and was left unanswered.
  EXPECT_TRUE(testing::pumpUntil([&] { return !host.lastCall()->requestChunks().empty(); }));

  // The chunk left unanswered by the first attempt must not hold up the second, which makes a call
  // of its own: hence two calls in the count.
  auto again = room.sync().open("a", testing::documentTestSchema());
  EXPECT_EQ(testing::roomErrorOf(again).message(), "unexpected return type from sync.open");
  EXPECT_EQ(host.callsOf("sync", "open").size(), 2u);
  EXPECT_TRUE(room.sync().openPaths().empty());
}

// A failed initial payload undoes the open: nothing broken is shared later.
TEST_F(SyncClientTest, AFailedInitialPayloadLeavesNothingBehind) {
  // The room passes this text on as the document's state, and the open fails when the client tries
  // to apply it.
  sync.setDocument("docs/a.thread", schemaJson, {"not a payload"});
  auto& room = startClient();
  auto first = room.sync().open("docs/a.thread");
  auto second = room.sync().open("docs/a.thread");
  // The wording of the failure is left open; what counts is that there is one and that both
  // openers receive the same.
  const auto failure = testing::errorOf(first);
  EXPECT_NE(failure, "");
  EXPECT_EQ(testing::errorOf(second), failure);
  EXPECT_TRUE(room.sync().openPaths().empty());
  EXPECT_EQ(registered(), 0u);
  // The document was registered before its payload was applied, so undoing the open includes
  // unregistering it, once and not once per waiting caller.
  EXPECT_EQ(runtime->callsOf("unregisterDocument").size(), 1u);
  EXPECT_TRUE(testing::pumpUntil([&] { return sync.lastOpen()->inputClosed; }));

  // The next open starts afresh.
  sync.setDocument("docs/a.thread", schemaJson);
  auto document = open(room, "docs/a.thread");
  EXPECT_EQ(sync.opens().size(), 2u);
  // The references of the two failed openers do not carry over: the count comes from this open
  // alone.
  EXPECT_EQ(room.sync().referenceCount("docs/a.thread"), 1);
  EXPECT_TRUE(document->isSynced());
}

TEST_F(SyncClientTest, AFailedStreamLeavesItsDocumentNotSynced) {
  auto& room = startClient();
  auto document = open(room, "docs/a.thread");
  auto stream = sync.lastOpen();
  // The open itself succeeded; a later chunk naming another document then breaks the stream. The
  // caller keeps the document, but it no longer counts as synced.
  stream->call->sendChunk(BinaryContent(QByteArray(), Json{{"kind", "sync"}, {"path", "docs/b.thread"}}));
  ASSERT_TRUE(testing::pumpUntil([&] { return !document->isSynced(); }));

  // Has to exist before the edit in order to catch what the edit logs. The edit raises no error
  // for its caller: the payload is dropped, and the log line gives the reason the stream failed.
  LogCapture logs;
  (void)document->root()->createChildElement("event", {{"done", false}});
  EXPECT_TRUE(logs.contains(
      "dropping sync for closed document stream docs/a.thread: sync.open stream returned a mismatched path"));
  EXPECT_TRUE(stream->payloads.empty());

  // The last close reports the failure after unregistering.
  EXPECT_EQ(testing::roomErrorOf(room.sync().close("docs/a.thread")).message(),
            "sync.open stream returned a mismatched path");
  EXPECT_EQ(registered(), 0u);
}

// After a connection blip the document is re-attached, and the edits made
// while it was down reach the room.
TEST_F(SyncClientTest, ReattachesAfterReconnectionAndSendsWhatTheRoomLacks) {
  auto& room = startClient();
  auto& second = startOther();
  auto mine = open(room, "docs/a.thread");
  auto theirs = open(second, "docs/a.thread");
  auto before = mine->root()->createChildElement("event", {{"done", false}});
  ASSERT_TRUE(testing::pumpUntil([&] { return theirs->root()->getNodeByID(*before->id()) != nullptr; }));
  // Taken before the connection drops and before the offline edit. The re-attach must send this
  // vector and not one that already counts the edit, which the room has not seen.
  const auto vectorAtLoss = json::dump(Json(runtime->operationIds(mine->documentID())));

  connection(0).drop();
  ASSERT_TRUE(testing::pumpUntil([&] { return !room.isConnected(); }));
  EXPECT_FALSE(mine->isSynced());

  LogCapture logs;
  // The payload cannot be sent, but the node stays in the local document, and the re-attach picks
  // it up from there.
  auto offline = mine->root()->createChildElement("message", {{"author", "ana"}});
  EXPECT_TRUE(logs.contains("dropping sync for disconnected document stream docs/a.thread"));
  EXPECT_EQ(theirs->root()->getNodeByID(*offline->id()), nullptr);

  // The clock is fake, so the delay before reconnecting ends when the test runs it.
  ASSERT_TRUE(runNextWait());
  ASSERT_TRUE(testing::pumpUntil([&] { return room.isConnected() && mine->isSynced(); }));
  // One open from each client plus the re-attach, which came last and so is at index 2.
  ASSERT_EQ(sync.opensOf("docs/a.thread").size(), 3u);
  const auto reattached = sync.opensOf("docs/a.thread")[2];
  // On a first open this key is null; a re-attach fills it with the base64 form of the vector's
  // bytes.
  EXPECT_EQ((*reattached->start)["vector"], base64Encode(toBytes(vectorAtLoss)));
  EXPECT_EQ((*reattached->start)["schema"], schemaJson);
  ASSERT_TRUE(testing::pumpUntil([&] { return !reattached->payloads.empty(); }));
  const auto sent = TestDocumentRuntime::deltasOf(reattached->payloads[0]);
  ASSERT_EQ(sent.size(), 1u);  // only what the room lacks
  EXPECT_EQ(sent[0]["elements"][1]["insert"][0]["element"]["attributes"]["$id"], *offline->id());

  ASSERT_TRUE(testing::pumpUntil([&] { return theirs->root()->getNodeByID(*offline->id()) != nullptr; }));
  // Edits after the recovery flow as before, both ways.
  auto later = theirs->root()->createChildElement("event", {{"done", true}});
  ASSERT_TRUE(testing::pumpUntil([&] { return mine->root()->getNodeByID(*later->id()) != nullptr; }));
  EXPECT_EQ(mine->root()->toJson(true), theirs->root()->toJson(true));
  // The client re-attaches by itself and not for a caller, so the count stays at 1 and a single
  // close still ends the document.
  EXPECT_EQ(room.sync().referenceCount("docs/a.thread"), 1);
}

// A client destroyed while a re-attach waits for the room's first chunk
// leaves nothing behind (the leak checker sees every frame and stream).
TEST_F(SyncClientTest, DestroyedWithAReattachInFlight) {
  auto& room = startClient();
  auto document = open(room, "docs/a.thread");
  // Returning true without sending a chunk makes the toolkit treat the start as handled, so the
  // re-attach stays waiting. The handler is installed after the first open, which needed a real
  // answer.
  sync.setOnStart([](TestSyncToolkit::OpenStream&) { return true; });  // no answer
  connection(0).drop();
  ASSERT_TRUE(testing::pumpUntil([&] { return !room.isConnected(); }));
  ASSERT_TRUE(runNextWait());
  // The first open was start one and the re-attach is start two, so the re-attach is known to be
  // under way before the client is destroyed.
  ASSERT_TRUE(sync.waitForStarts(2));
  // A round trip behind the start chunk: its answer has reached the client,
  // so the request pump waits for the next chunk.
  (void)testing::waitFor(room.listToolkits());
  // Destroying the client in the middle of the wait queues the work that ends it; draining the
  // microtasks lets that finish before the document is looked at.
  client.reset();
  async::drainMicrotasks();
  EXPECT_FALSE(document->isSynced());
}

TEST_F(SyncClientTest, StartDisposeAndStartAgain) {
  auto& room = startClient();
  // startClient has already started the sync client, so a second start is a misuse of the object
  // and gives a StateError, not an error from the room.
  try {
    room.sync().start();
    ADD_FAILURE() << "no error";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "client already started");
  }
  auto document = open(room, "docs/a.thread");
  // Disposing releases the document although a reference is still held and close was never called
  // for it.
  room.sync().dispose();
  EXPECT_FALSE(room.sync().isStarted());
  EXPECT_TRUE(room.sync().openPaths().empty());
  EXPECT_EQ(registered(), 0u);
  EXPECT_FALSE(document->isSynced());
  // dispose does not wait for the room, so the closed input shows up there a little later.
  EXPECT_TRUE(testing::pumpUntil([&] { return sync.lastOpen()->inputClosed; }));
  // Disposing is not final: the same object can be started again, without the error that a second
  // start gave above.
  room.sync().start();
  EXPECT_TRUE(room.sync().isStarted());
}

}  // namespace
}  // namespace tandrel
