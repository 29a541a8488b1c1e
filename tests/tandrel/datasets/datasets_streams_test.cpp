// The streamed protocols of the datasets client over real sockets: the
// one-pull credit of reads, cancellation and clean-up, the chunk rules of
// reads, watches and writes, and the SQL stream's query lifecycle.

#include "datasets_fixture.h"

#include "arrow/exceptions.h"
#include "arrow/type_syntax.h"
#include "tandrel/datasets/datasets_streams.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

// Runs dataset calls against a hosted room and compares what the client's streams deliver with
// what the service side recorded. Two kinds of service are used: the fixture's toolkit, which
// holds tables and counts pulls, and tools built by `scriptedStream`, which take the place of a
// toolkit tool to fix the exact chunks sent. `collect` listens to a stream and keeps its items,
// error and end in a `Collected`. Nothing arrives until the event loop is pumped, so a test first
// listens, then sets its hooks, then pumps until a condition holds, and checks afterwards.
const std::vector<std::string> kStreamsCrm{"crm"};

// What one listened stream has delivered so far. `done` is set by the end callback, which the
// tests also wait for after an error, so `done` alone does not mean success: check `error` too.
// The hooks may be set after `collect` returns, because no item is delivered before the event loop
// is pumped.
template <class T>
struct Collected {
  std::vector<T> items;
  std::exception_ptr error;
  bool done = false;
  async::StreamSubscription subscription;
  std::function<void(const T&)> onItem;
  std::function<void()> onError;
};

// The callbacks hold a weak pointer because the `Collected` owns the subscription; a strong one
// could make the two keep each other alive. Once the test drops the result, late events find no
// target and are ignored.
template <class T>
std::shared_ptr<Collected<T>> collect(const async::Stream<T>& stream) {
  auto collected = std::make_shared<Collected<T>>();
  std::weak_ptr<Collected<T>> weak = collected;
  collected->subscription = stream.listen(
      [weak](const T& item) {
        if (auto c = weak.lock()) {
          // Stored before the hook runs, so a hook that reads `items.size()` sees 1 during the
          // first item.
          c->items.push_back(item);
          if (c->onItem) c->onItem(item);
        }
      },
      [weak](std::exception_ptr error) {
        if (auto c = weak.lock()) {
          c->error = error;
          if (c->onError) c->onError();
        }
      },
      [weak] {
        if (auto c = weak.lock()) c->done = true;
      });
  return collected;
}

std::string messageOf(std::exception_ptr error) { return error ? describeError(error) : "no error"; }

// A streamed tool that opens on the start chunk and answers each pull with
// `onPull(call, pullNumber)`.
HostedTool scriptedStream(std::function<void(HostedToolCall&, int pull)> onPull) {
  HostedTool tool;
  // No answer is given at the call itself; the call is opened later, from `onChunk`, once the
  // start chunk is in.
  tool.onCall = [](HostedToolCall&) -> std::optional<ContentPtr> { return std::nullopt; };
  // Shared because the lambda is copied into a `std::function`, and copies must advance the same
  // count. The count belongs to the tool, not to a call, so a second call to the same tool would
  // go on from the last number; tests add a fresh tool instead.
  auto pulls = std::make_shared<int>(0);
  tool.onChunk = [onPull, pulls](HostedToolCall& call, const ContentPtr& chunk) -> ContentPtr {
    const auto* binary = contentAs<BinaryContent>(chunk);
    if (!binary) return nullptr;
    // The chunk being handled is already in `requestChunks()`, so a size of 1 means this is the
    // start chunk. The next binary chunk makes the size 2 and becomes pull 1. Later chunks are
    // counted without a look at their headers.
    if (call.requestChunks().size() == 1) {
      call.respondOpen();
    } else {
      onPull(call, ++*pulls);
    }
    return nullptr;
  };
  return tool;
}

// Headers passed in replace the default as a whole, so `Json::object()` gives a chunk with no kind
// at all.
ContentPtr dataChunk(QByteArray bytes, Json headers = Json{{"kind", "data"}}) {
  return std::make_shared<BinaryContent>(std::move(bytes), std::move(headers));
}

// A complete IPC payload with one utf8 column and one row, for chunks whose bytes have to decode.
QByteArray oneRow(const std::string& id) {
  const ArrowSchema schema({ArrowField("id", parseArrowDataType("utf8"))});
  return writeArrowIpcRecordBatch(
      schema, {std::make_shared<ArrowValueArray>(schema.fields()[0], std::vector<ArrowValue>{ArrowValue(id)})});
}

// The table lives in the "crm" namespace, so reads served by the toolkit must pass `kStreamsCrm`.
// Reads answered by a scripted tool can leave it out, since the script never looks at the start
// chunk.
class DatasetsStreamsTest : public DatasetsFixture {
protected:
  void SetUp() override { toolkit.putTable("people", peopleSchema(), peopleRows(), kStreamsCrm); }
};

TEST_F(DatasetsStreamsTest, AReadKeepsOnePullOutstandingAndStartsWhenListened) {
  auto& ds = datasets();
  auto stream = ds.searchStream("people", {.namespacePath = kStreamsCrm});
  // Anything `searchStream` had sent would have reached the room by the end of this round trip, so
  // the empty call list below shows that creating the stream sends nothing.
  ASSERT_TRUE(connection(0).roundTrip());
  EXPECT_TRUE(host.callsOf("dataset", "search").empty());

  auto collected = collect(stream);
  ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
  EXPECT_FALSE(collected->error);
  // Five rows at the toolkit's default of two per batch: 2, 2 and 1.
  EXPECT_EQ(collected->items.size(), 3u);
  EXPECT_EQ(toolkit.pullsReceived(), 4);  // the fourth is answered with the close
  EXPECT_EQ(toolkit.maxOutstandingPulls(), 1);
  EXPECT_TRUE(host.callsOf("dataset", "search").back()->isInputClosed());
}

TEST_F(DatasetsStreamsTest, ACancelledReadSendsNoMorePullsAndClosesItsRequestSide) {
  auto& ds = datasets();
  auto collected = collect(ds.searchStream("people", {.namespacePath = kStreamsCrm}));
  // Cancels from inside the delivery, before the next pull would go out. The capture is by
  // reference because a copied `shared_ptr`, stored in the object it points to, would never be
  // released.
  collected->onItem = [&](const ArrowRecordBatch&) { collected->subscription.cancel(); };
  ASSERT_TRUE(pumpUntil([&] { return !collected->items.empty(); }));
  auto call = host.callsOf("dataset", "search").back();
  ASSERT_TRUE(pumpUntil([&] { return call->isInputClosed(); }));
  // Gives a wrongly sent pull time to arrive, so that the counts below would show it.
  ASSERT_TRUE(connection(0).roundTrip());
  EXPECT_EQ(toolkit.pullsReceived(), 1);
  EXPECT_EQ(collected->items.size(), 1u);
  EXPECT_EQ(call->requestChunks().size(), 2u);  // start and one pull
}

// A handler that runs a nested event loop (a modal dialog) gets the next
// batch only after it has returned, and no pull goes out meanwhile; a paused
// read sends no pull until it is resumed.
TEST_F(DatasetsStreamsTest, PullsWaitForTheHandlerToReturnAndForResume) {
  // One row per batch turns the five rows into five items, enough to nest in the first and pause
  // in the second.
  toolkit.setBatchRows(1);
  auto& ds = datasets();
  // Two round trips to the room: a pull sent before them has been answered
  // by the time they are.
  auto roundTrips = [&] {
    (void)waitFor(client->listToolkits());
    (void)waitFor(client->listToolkits());
  };
  std::vector<std::string> order;
  int pullsDuringTheNestedLoop = -1;
  auto collected = collect(ds.searchStream("people", {.namespacePath = kStreamsCrm}));
  collected->onItem = [&](const ArrowRecordBatch&) {
    const auto n = std::to_string(collected->items.size());
    // The number is logged on entry and its negative on exit. A batch delivered inside the nested
    // loop would show up as "1", "2", "-2", "-1" instead of strictly alternating pairs.
    order.push_back(n);
    if (n == "1") {
      roundTrips();
      // Read while the first handler is still running, so it can count only pulls sent before that
      // handler returned.
      pullsDuringTheNestedLoop = toolkit.pullsReceived();
    }
    // Pausing inside the handler holds back the pull that would otherwise follow its return.
    if (n == "2") collected->subscription.pause();
    order.push_back("-" + n);
  };
  ASSERT_TRUE(pumpUntil([&] { return collected->items.size() == 2; }));
  EXPECT_EQ(pullsDuringTheNestedLoop, 1);
  roundTrips();
  // Still two after the round trips: the third pull is waiting for `resume`, not just slow to
  // arrive.
  EXPECT_EQ(toolkit.pullsReceived(), 2);
  EXPECT_EQ(collected->items.size(), 2u);

  collected->subscription.resume();
  ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
  EXPECT_FALSE(collected->error);
  EXPECT_EQ(order, (std::vector<std::string>{"1", "-1", "2", "-2", "3", "-3", "4", "-4", "5", "-5"}));
  EXPECT_EQ(toolkit.maxOutstandingPulls(), 1);
}

TEST_F(DatasetsStreamsTest, EmptyAndAbruptEnds) {
  auto& ds = datasets();
  toolkit.putTable("empty", peopleSchema(), {});
  // Both the table and the read use no namespace here, unlike "people".
  auto empty = collect(ds.searchStream("empty"));
  ASSERT_TRUE(pumpUntil([&] { return empty->done; }));
  EXPECT_TRUE(empty->items.empty());
  EXPECT_FALSE(empty->error);

  // Closed before any data.
  host.addTool("dataset", "search", scriptedStream([](HostedToolCall& call, int) { call.close(); }));
  auto closed = collect(ds.searchStream("people"));
  ASSERT_TRUE(pumpUntil([&] { return closed->done; }));
  EXPECT_TRUE(closed->items.empty());
  EXPECT_FALSE(closed->error);

  // Closed abnormally after one batch.
  host.addTool("dataset", "search", scriptedStream([](HostedToolCall& call, int pull) {
                 // Pull 1 is answered with a row and pull 2 with the abnormal close, so the
                 // failure comes after a batch has been delivered.
                 if (pull == 1) {
                   call.sendChunk(*dataChunk(oneRow("a")));
                 } else {
                   call.close(1011, "boom");
                 }
               }));
  auto broken = collect(ds.searchStream("people"));
  ASSERT_TRUE(pumpUntil([&] { return broken->done; }));
  // The failure does not take back the batch that came before it.
  EXPECT_EQ(broken->items.size(), 1u);
  const auto* error = errorAs<RoomServerException>(broken->error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "boom");
  // The close code and reason become the exception's code and message.
  EXPECT_EQ(error->code(), 1011);
}

TEST_F(DatasetsStreamsTest, ReadChunkRules) {
  auto& ds = datasets();
  struct Case {
    const char* name;
    ContentPtr chunk;
    std::string error;
  };
  // The first four cases share one error because only binary content whose headers say "data"
  // counts as rows: the JSON case says "data" in its body and is still refused. Error content is
  // different, as its own text becomes the message.
  const std::vector<Case> cases = {
      {"a pull from the service", dataChunk({}, Json{{"kind", "pull"}}), "unexpected return type from datasets.search call"},
      {"binary without kind", dataChunk(oneRow("a"), Json::object()), "unexpected return type from datasets.search call"},
      {"json", std::make_shared<JsonContent>(Json{{"kind", "data"}}), "unexpected return type from datasets.search call"},
      {"text", std::make_shared<TextContent>("rows"), "unexpected return type from datasets.search call"},
      {"error content", std::make_shared<ErrorContent>("search failed: bad filter", 400), "search failed: bad filter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the tool of the previous case, which also starts a new pull count.
    host.addTool("dataset", "search",
                 scriptedStream([chunk = c.chunk](HostedToolCall& call, int) { call.sendChunk(*chunk); }));
    auto collected = collect(ds.searchStream("people"));
    bool inputClosedAtError = false;
    // Has to be read inside the error callback. Once `done` is set, a closed request side would no
    // longer tell whether the close came before or after the error.
    collected->onError = [&] { inputClosedAtError = host.lastCall()->isInputClosed(); };
    ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
    EXPECT_EQ(messageOf(collected->error), c.error);
    EXPECT_TRUE(errorAs<RoomServerException>(collected->error));
    EXPECT_TRUE(inputClosedAtError);  // cleaned up before the failure is delivered
  }
}

TEST_F(DatasetsStreamsTest, DataWithoutAPullAndEmptyDataAreDelivered) {
  auto& ds = datasets();
  // Pull 1 gets two chunks, the second of them unasked for. Each delivered item brings another
  // pull: "a" leads to pull 2, which stays unanswered, and the empty chunk leads to pull 3, which
  // closes the call.
  host.addTool("dataset", "read_sql_query", scriptedStream([](HostedToolCall& call, int pull) {
                 if (pull == 1) {
                   call.sendChunk(*dataChunk(oneRow("a")));
                   call.sendChunk(*dataChunk({}));
                 } else if (pull == 3) {
                   call.close();
                 }
               }));
  auto collected = collect(ds.readSqlQuery("q-1"));
  ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
  EXPECT_FALSE(collected->error);
  ASSERT_EQ(collected->items.size(), 2u);
  EXPECT_EQ(idsOf(collected->items[0].toRows()), std::vector<std::string>{"a"});
  // Bytes are decoded when the rows are asked for, not on arrival, so an empty payload passes
  // through the stream as a normal item and fails here.
  try {
    (void)collected->items[1].toRows();
    FAIL() << "empty bytes decode";
  } catch (const ArrowIpcFormatException& error) {
    EXPECT_EQ(error.message(), "IPC stream does not contain a schema message");
  }
  EXPECT_EQ(host.lastCall()->requestChunks().size(), 4u);  // start and three pulls
}

TEST_F(DatasetsStreamsTest, WatchDeliversTheSnapshotReadyAndChanges) {
  auto& ds = datasets();
  const ArrowSchema schema({ArrowField("path", parseArrowDataType("utf8")), ArrowField("name", parseArrowDataType("utf8"))});
  // Three rows arrive as a batch of two and a batch of one. The quote in the second path is there
  // for the predicate of the delete below.
  toolkit.putTable("threads", schema, {{"a.thread", "A"}, {"it's.thread", "B"}, {"c.thread", "C"}}, kStreamsCrm);
  auto events = collect(ds.watchTable("threads", kStreamsCrm));
  // Writes one line per event and leaves out unset fields, so a comparison also proves absence:
  // the delete line without "rows=" means that event had no batch.
  auto summary = [&] {
    std::vector<std::string> out;
    for (const auto& e : events->items) {
      std::string line = e.event + " " + toString(e.phase);
      if (e.batch) line += " rows=" + std::to_string(e.batch->toRows().size());
      if (e.changeType) line += " change=" + *e.changeType;
      if (e.predicate) line += " predicate=" + *e.predicate;
      out.push_back(line);
    }
    return out;
  };
  // Two snapshot batches and the ready event; changes made before this point could end up in the
  // snapshot instead of arriving as deltas.
  ASSERT_TRUE(pumpUntil([&] { return events->items.size() == 3; }));
  // Compares the serialized text, so the order of the keys counts as well. The poll interval was
  // not passed and is the client's default.
  EXPECT_EQ(startOf("watch_table").dump(),
            R"({"kind":"start","table":"threads","namespace":["crm"],"branch":null,"poll_interval_seconds":0.5})");

  toolkit.insertRows("threads", {{"d.thread", "D"}}, kStreamsCrm);
  toolkit.deleteRows("threads", "path", "it's.thread", kStreamsCrm);
  ASSERT_TRUE(pumpUntil([&] { return events->items.size() == 5; }));
  // In the predicate the quote is doubled as SQL requires: `it's` becomes `it''s`.
  EXPECT_EQ(summary(), (std::vector<std::string>{
                           "data DatasetTableWatchPhase.initial rows=2",
                           "data DatasetTableWatchPhase.initial rows=1",
                           "ready DatasetTableWatchPhase.initial",
                           "insert DatasetTableWatchPhase.delta rows=1 change=insert",
                           "delete DatasetTableWatchPhase.delta predicate=path = 'it''s.thread'",
                       }));
  EXPECT_EQ(toolkit.maxOutstandingPulls(), 1);
  EXPECT_EQ(toolkit.openWatches(), 1u);

  // Cancelling must also end the watch on the service side, and it is not reported to the listener
  // as an error.
  events->subscription.cancel();
  ASSERT_TRUE(pumpUntil([&] { return toolkit.openWatches() == 0; }));
  EXPECT_FALSE(events->error);
}

TEST_F(DatasetsStreamsTest, WatchChunkRules) {
  auto& ds = datasets();
  host.addTool("dataset", "watch_table", scriptedStream([](HostedToolCall& call, int pull) {
                 switch (pull) {
                   // Without watch headers the event falls back to "data", the phase to initial,
                   // and the change type stays unset.
                   case 1: call.sendChunk(*dataChunk(oneRow("a"))); break;
                   // `watch_event` wins over `kind` in naming the event, and the change type is
                   // passed on as sent.
                   case 2: call.sendChunk(*dataChunk(oneRow("b"), Json{{"kind", "data"}, {"watch_event", "upsert"},
                                                                       {"phase", "delta"}, {"change_type", "deleted"}}));
                     break;
                   // Neither header names an event, so it is called "event". The phase is matched
                   // by exact case, so "DELTA" falls back to initial, and a null predicate counts
                   // as none.
                   case 3: call.sendChunk(JsonContent(Json{{"phase", "DELTA"}, {"predicate", nullptr}})); break;
                   case 4: call.sendChunk(JsonContent(Json{{"kind", "delete"}, {"phase", "delta"}, {"predicate", "path = 'x'"}}));
                     break;
                   // An unknown kind on a binary chunk ends the watch with an error; the four
                   // events before it stay delivered.
                   default: call.sendChunk(*dataChunk({}, Json{{"kind", "snapshot"}}));
                 }
               }));
  auto events = collect(ds.watchTable("t"));
  ASSERT_TRUE(pumpUntil([&] { return events->done; }));
  ASSERT_EQ(events->items.size(), 4u);
  EXPECT_EQ(events->items[0].event, "data");
  EXPECT_EQ(events->items[0].phase, DatasetTableWatchPhase::initial);
  EXPECT_FALSE(events->items[0].changeType);
  EXPECT_EQ(events->items[1].event, "upsert");
  EXPECT_EQ(events->items[1].phase, DatasetTableWatchPhase::delta);
  EXPECT_EQ(events->items[1].changeType, "deleted");
  EXPECT_EQ(events->items[2].event, "event");
  EXPECT_EQ(events->items[2].phase, DatasetTableWatchPhase::initial);
  EXPECT_FALSE(events->items[2].batch);
  EXPECT_FALSE(events->items[2].predicate);
  EXPECT_EQ(events->items[3].predicate, "path = 'x'");
  EXPECT_EQ(messageOf(events->error), "unexpected return type from datasets.watch_table call");
}

TEST_F(DatasetsStreamsTest, AWatchEndsWhenTheRoomClientIsDisposed) {
  auto& ds = datasets();
  toolkit.putTable("threads", peopleSchema(), {});
  auto events = collect(ds.watchTable("threads"));
  ASSERT_TRUE(pumpUntil([&] { return events->items.size() == 1; }));  // "ready"
  // The watch is idle with no change pending, so its end can come only from the disposal, and it
  // arrives as an error rather than a plain close.
  client->dispose();
  ASSERT_TRUE(pumpUntil([&] { return events->done; }));
  EXPECT_TRUE(errorAs<RoomServerException>(events->error));
}

TEST_F(DatasetsStreamsTest, WritesAnswerPullsWithBatches) {
  auto& room = startClient();
  const ArrowSchema schema({ArrowField("id", parseArrowDataType("utf8"))});
  auto batchOf = [&](std::vector<ArrowValue> ids) {
    return ArrowRecordBatch(schema, {std::make_shared<ArrowValueArray>(schema.fields()[0], std::move(ids))});
  };
  // The source is filled and closed before anything listens; the controller keeps the batches
  // until the write asks for them.
  async::StreamController<ArrowRecordBatch> source;
  source.add(batchOf({"a", "b"}));
  source.add(ArrowRecordBatch::fromIpcBytes(QByteArray()));  // nothing to send: the next batch goes instead
  source.add(batchOf({"c"}));
  source.close();
  // Built by hand because the test calls the write loop directly instead of going through a table
  // method that would make the start chunk.
  Json start{{"kind", "start"}, {"name", "ids"}, {"mode", "overwrite"}, {"namespace", nullptr}, {"branch", nullptr},
             {"metadata", nullptr}};
  waitFor(drainArrowWriteStream(room, std::make_shared<DatasetArrowWriteInput>(schema, start, source.stream())));
  ASSERT_TRUE(toolkit.table("ids"));
  std::vector<std::string> ids;
  for (const auto& row : toolkit.table("ids")->rows) ids.push_back(row[0].text());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  const auto& chunks = host.lastCall()->requestChunks();
  // The start and two data chunks: "a" and "b" travel together, "c" alone, and the empty batch
  // took no chunk and used up no pull.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(contentAs<BinaryContent>(chunks[1])->headers().dump(),
            R"({"kind":"data","content_type":"application/vnd.apache.arrow.stream"})");
}

TEST_F(DatasetsStreamsTest, WriteChunkRulesAndFailingSources) {
  auto& room = startClient();
  const ArrowSchema schema({ArrowField("id", parseArrowDataType("utf8"))});
  // A lambda, so that each call starts a new create request after the tool for that case is in
  // place.
  auto create = [&] {
    return room.datasets().createTableWithSchema("t", schema);
  };
  // A source that fails fails the write even though the service closed it.
  async::StreamController<ArrowRecordBatch> failing;
  failing.addError(StateError("no more rows"));
  failing.close();
  Json start{{"kind", "start"}, {"name", "u"}, {"mode", "create"}, {"namespace", nullptr}, {"branch", nullptr},
             {"metadata", nullptr}};
  const auto write = drainArrowWriteStream(room, std::make_shared<DatasetArrowWriteInput>(schema, start, failing.stream()));
  EXPECT_EQ(roomErrorOf(write).message(), "request stream failed: no more rows");

  // The write side expects a binary pull. Data is refused, and so is JSON that says "pull" in its
  // body, while error content is passed on with its own text.
  for (const auto& [chunk, error] : std::vector<std::pair<ContentPtr, std::string>>{
           {dataChunk({}, Json{{"kind", "data"}}), "unexpected return type from datasets.create_table call"},
           {std::make_shared<JsonContent>(Json{{"kind", "pull"}}), "unexpected return type from datasets.create_table call"},
           {std::make_shared<ErrorContent>("disk full"), "disk full"},
       }) {
    SCOPED_TRACE(error);
    HostedTool tool;
    tool.onCall = [](HostedToolCall&) -> std::optional<ContentPtr> { return std::nullopt; };
    tool.onChunk = [chunk](HostedToolCall& call, const ContentPtr&) -> ContentPtr {
      // Answers just the start chunk, while the request side is still open, so the bad chunk goes
      // out once and not again when the client closes its side.
      if (call.requestChunks().size() == 1 && !call.isInputClosed()) {
        call.respondOpen();
        call.sendChunk(*chunk);
      }
      return nullptr;
    };
    host.addTool("dataset", "create_table", tool);
    EXPECT_EQ(roomErrorOf(create()).message(), error);
    EXPECT_TRUE(host.lastCall()->isInputClosed());
  }

}

TEST_F(DatasetsStreamsTest, SqlStreamClosesItsQueryHoweverReadingEnds) {
  auto& ds = datasets();
  const std::vector<TableRef> refs{{.name = "people", .namespacePath = kStreamsCrm}};

  // Cancelled by the listener after the first batch.
  auto cancelled = collect(ds.sqlStream("select * from people", refs));
  cancelled->onItem = [&](const ArrowRecordBatch&) { cancelled->subscription.cancel(); };
  // Waits for the query to be closed rather than for `done`, since the close on the service is
  // what cancelling has to bring about.
  ASSERT_TRUE(pumpUntil([&] { return toolkit.closedQueries().size() == 1; }));
  EXPECT_EQ(cancelled->items.size(), 1u);

  // Reading fails: the close goes out before the failure arrives.
  host.addTool("dataset", "read_sql_query", scriptedStream([](HostedToolCall& call, int) {
                 call.sendChunk(ErrorContent("query crashed"));
               }));
  auto failed = collect(ds.sqlStream("select id from people", refs));
  std::size_t closedAtError = 0;
  // Taken at the moment the error is delivered, to prove the order and not just the final count.
  failed->onError = [&] { closedAtError = toolkit.closedQueries().size(); };
  ASSERT_TRUE(pumpUntil([&] { return failed->done; }));
  EXPECT_EQ(messageOf(failed->error), "query crashed");
  // One close from the cancelled stream above and one from this one.
  EXPECT_EQ(closedAtError, 2u);
}

}  // namespace
}  // namespace tandrel::testing
