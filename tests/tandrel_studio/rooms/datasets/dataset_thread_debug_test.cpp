// A dataset-backed thread's path, its row condition for one message type,
// and the debug watch against the test room server's dataset toolkit over
// real sockets: active only while asked, a missing table retried on the
// fake clock until it appears, types from the query and then from live rows,
// a late type answer dropped, a failed watch shown and not retried.

#include "tandrel_studio/rooms/datasets/dataset_thread_debug.h"

#include "arrow/type_syntax.h"
#include "core/errors.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/wire/content.h"

#include <stdexcept>

namespace tandrel::studio {
namespace {

using testing::TestRows;

// ---- Paths, conditions and labels

TEST(StudioDatasetThreadRef, Parse) {
  // A path with a single segment has no namespace, which is nullopt and not an empty list.
  struct Case {
    const char* path;
    std::optional<std::vector<std::string>> namespacePath;
    std::string table;
  };
  // The last segment that is not blank is the table, and the ones before it form the namespace.
  // Each segment is trimmed and then decoded: " b " becomes "b", but "%20b" keeps its decoded
  // blank. "%FF" is a well-formed escape whose byte is not valid UTF-8, so it stays as written.
  const std::vector<Case> cases = {
      {"dataset://a/b/c", std::vector<std::string>{"a", "b"}, "c"},
      {"dataset://t", std::nullopt, "t"},
      {"dataset://a//%20b/c", std::vector<std::string>{"a", " b"}, "c"},
      {"  dataset://a/ b /c/  ", std::vector<std::string>{"a", "b"}, "c"},
      {"dataset://chat/my%20table%25", std::vector<std::string>{"chat"}, "my table%"},
      {"dataset://x/", std::nullopt, "x"},
      // Trimmed before decoding: an escaped blank is a name.
      {"dataset:// /%20", std::nullopt, " "},
      // Escapes that do not decode are kept as written.
      {"dataset://a/%zz/b%2", std::vector<std::string>{"a", "%zz"}, "b%2"},
      {"dataset://a/%FF", std::vector<std::string>{"a"}, "%FF"},
  };
  for (const auto& c : cases) {
    const auto ref = StudioDatasetThreadRef::parse(c.path);
    EXPECT_EQ(ref.namespacePath, c.namespacePath) << c.path;
    EXPECT_EQ(ref.table, c.table) << c.path;
  }
}

TEST(StudioDatasetThreadRef, ParseFailures) {
  // The scheme is matched with its exact case. A third slash straight after it is refused with its
  // own message, while a path of blanks and slashes gets as far as the missing table name.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"dataset:///x", "dataset thread URL must use dataset://path"},
      {"dataset://", "dataset thread URL must include a table name"},
      {"dataset:// / /", "dataset thread URL must include a table name"},
      {"tmp://new-chat-thread", "dataset thread URL must start with dataset://"},
      {"Dataset://a", "dataset thread URL must start with dataset://"},
  };
  for (const auto& [path, message] : cases) {
    try {
      (void)StudioDatasetThreadRef::parse(path);
      ADD_FAILURE() << path << " parsed";
    } catch (const ArgumentError& error) {
      EXPECT_STREQ(error.what(), message) << path;
      // The error also names the argument and carries the path exactly as passed in.
      EXPECT_EQ(error.name(), "url");
      EXPECT_EQ(error.value(), path);
    }
  }
}

TEST(StudioDatasetThreadDebug, TypeFilter) {
  // Blank types mean no condition, but a type that is not blank is used untrimmed, as " padded "
  // shows. Quotes inside the value are doubled, so "it's" becomes 'it''s' and the text stays one
  // SQL literal.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"  \t", std::nullopt},
      {"tandrel.agent.message", "type = 'tandrel.agent.message'"},
      {"it's", "type = 'it''s'"},
      {"'; drop table t; --", "type = '''; drop table t; --'"},
      {" padded ", "type = ' padded '"},
  };
  for (const auto& [type, filter] : cases) EXPECT_EQ(datasetTypeFilter(type), filter) << type.value_or("(none)");
}

TEST(StudioDatasetThreadDebug, TableNotFoundErrors) {
  // The decision rests on the message text, in any letter case and for any exception type. A 404
  // code does not count, nor does the wording "no such table", and a null pointer is simply false.
  // The watch's retries depend on this distinction.
  const std::vector<std::pair<std::exception_ptr, bool>> cases = {
      {std::make_exception_ptr(RoomServerException("table not found: t")), true},
      {std::make_exception_ptr(RoomServerException("Table T Does Not Exist")), true},
      {std::make_exception_ptr(RoomServerException("UNKNOWN TABLE thread")), true},
      {std::make_exception_ptr(std::runtime_error("unknown Table x")), true},
      {std::make_exception_ptr(RoomServerException("permission denied", 404)), false},
      {std::make_exception_ptr(RoomServerException("no such table")), false},
      {std::exception_ptr(), false},
  };
  for (const auto& [error, missing] : cases) {
    EXPECT_EQ(isStudioDatasetTableNotFoundError(error), missing) << (error ? describeError(error) : "none");
  }
}

TEST(StudioDatasetThreadDebug, ShortLabelsAndRepeats) {
  // The prefix is cut only at the start and only in lower case. A type that is nothing but the
  // prefix leaves an empty label.
  EXPECT_EQ(shortDatasetTypeLabel("tandrel.agent.message"), "agent.message");
  EXPECT_EQ(shortDatasetTypeLabel("tandrel."), "");
  EXPECT_EQ(shortDatasetTypeLabel("other.tandrel.x"), "other.tandrel.x");
  EXPECT_EQ(shortDatasetTypeLabel("Tandrel.x"), "Tandrel.x");
  // The first occurrence fixes the place, so the order of appearance is kept and nothing is
  // sorted.
  EXPECT_EQ(withoutRepeatedTypes({"b", "a", "b", "c", "a"}), (std::vector<std::string>{"b", "a", "c"}));
}

// ---- The watch

ArrowSchema debugThreadSchema() {
  // The column order must match the value order in debugThreadRow().
  return ArrowSchema({ArrowField("item_id", parseArrowDataType("utf8")), ArrowField("sequence", parseArrowDataType("int64")),
                      ArrowField("type", parseArrowDataType("utf8")), ArrowField("data", parseArrowDataType("utf8"))});
}

// The type is passed as an ArrowValue so that a row can also have no type, as m4 does in
// putThread().
std::vector<ArrowValue> debugThreadRow(const std::string& id, std::int64_t sequence, ArrowValue type) {
  return {ArrowValue(id), ArrowValue(sequence), std::move(type), ArrowValue(std::string("{}"))};
}

class DatasetThreadDebugWatchTest : public testing::RoomClientFixture {
protected:
  void SetUp() override { startClient(); }
  // The state goes first because its callbacks write into reported and received, which are
  // declared after it and would otherwise be destroyed before it. Draining then runs what is
  // already queued while the fixture's members still exist.
  ~DatasetThreadDebugWatchTest() override {
    state.reset();
    async::drainMicrotasks();
  }

  void open(const std::string& path, bool active) {
    state = std::make_unique<StudioDatasetThreadDebugTableState>(
        StudioDatasetThreadDebugTableState::Inputs{client.get(), path, active},
        [this](const std::vector<std::string>& types) { reported.push_back(types); }, [] {}, frames);
    // Subscribes right after construction and before the test pumps anything, so that events
    // delivered later are collected.
    events = state->liveEvents().listen([this](const DatasetTableWatchEvent& event) { received.push_back(event); });
  }
  // Keeps the client and the path, so that only the active flag changes.
  void setActive(bool active) { state->update({client.get(), state->inputs().path, active}); }
  void putThread(const std::string& name = "run") {
    // The types in row order are b, a, b and none, from which the tests expect exactly {"b", "a"}.
    toolkit.putTable(name,
                     debugThreadSchema(),
                     {debugThreadRow("m1", 1, "b"), debugThreadRow("m2", 2, "a"), debugThreadRow("m3", 3, "b"),
                      debugThreadRow("m4", 4, ArrowValue())},
                     {"chat"});
  }
  [[nodiscard]] bool watching() {
    // Waits for both ends: the state's own flag and one open watch on the server.
    return testing::pumpUntil([&] { return state->isWatching() && toolkit.openWatches() == 1; });
  }
  [[nodiscard]] bool typesAre(std::vector<std::string> types) {
    // Also requires the last report to match, so the callback is checked along with the getter.
    // The emptiness test must come before back().
    return testing::pumpUntil([&] { return state->seenTypes() == types && !reported.empty() && reported.back() == types; });
  }
  // Until the watch has been refused and a retry waits.
  [[nodiscard]] bool retryWaiting() {
    // Waiting for the timer as well matters, since advancing the clock before it is set would fire
    // nothing.
    return testing::pumpUntil([&] { return state->isRetryPending() && clock.pendingTimers() > 0; });
  }

  testing::TestDatasetToolkit toolkit{host};
  async::FrameScheduler frames;
  std::unique_ptr<StudioDatasetThreadDebugTableState> state;
  // Each entry is a complete list of types as reported, not a difference from the one before.
  std::vector<std::vector<std::string>> reported;
  std::vector<DatasetTableWatchEvent> received;
  async::StreamSubscription events;
};

TEST_F(DatasetThreadDebugWatchTest, WatchesAndQueriesOnlyWhileActive) {
  putThread();
  open("dataset://chat/run", false);
  // Gives queued work a chance to run; without it the checks for no watch and no query would pass
  // too early to mean anything.
  testing::runQueued();
  EXPECT_FALSE(state->isWatching());
  EXPECT_TRUE(toolkit.sqlRequests().empty());
  EXPECT_EQ(toolkit.openWatches(), 0u);

  setActive(true);
  ASSERT_TRUE(watching());
  ASSERT_TRUE(typesAre({"b", "a"}));
  ASSERT_EQ(toolkit.sqlRequests().size(), 1u);
  const auto& request = toolkit.sqlRequests().front();
  EXPECT_EQ(request["query"], kThreadTypesQuery);
  EXPECT_EQ(request["tables"],
            Json::parse(R"([{"name":"run","namespace":["chat"],"alias":"thread_messages","branch":null,"version":null}])"));

  // Live rows: a new type is added at the end; blanks, repeats and deletes add nothing.
  toolkit.insertRows("run", {debugThreadRow("m5", 5, "  "), debugThreadRow("m6", 6, "c"), debugThreadRow("m7", 7, "a")},
                     {"chat"});
  ASSERT_TRUE(typesAre({"b", "a", "c"}));
  // The deleted rows held type b, yet b stays listed: types once seen are not taken back.
  toolkit.deleteRows("run", "type", "b", {"chat"});
  toolkit.insertRows("run", {debugThreadRow("m8", 8, " c")}, {"chat"});
  // " c" is a type of its own beside "c", because values are compared untrimmed and only blank
  // ones are skipped.
  ASSERT_TRUE(typesAre({"b", "a", "c", " c"}));
  // Two inserts and one delete make three events, with the delete in the middle.
  ASSERT_TRUE(testing::pumpUntil([&] { return received.size() == 3; }));
  EXPECT_EQ(received[1].event, "delete");
  for (const auto& event : received) EXPECT_EQ(event.phase, DatasetTableWatchPhase::delta);
  // One report each for the query result, for "c" and for " c". The delete and the repeated type
  // caused none.
  EXPECT_EQ(reported.size(), 3u);

  // Off: the watch ends; on again: the types are queried once more.
  setActive(false);
  ASSERT_TRUE(testing::pumpUntil([&] { return toolkit.openWatches() == 0; }));
  EXPECT_FALSE(state->isWatching());
  setActive(true);
  ASSERT_TRUE(watching());
  // One query per activation, so the count goes from 1 to 2.
  ASSERT_TRUE(testing::pumpUntil([&] { return toolkit.sqlRequests().size() == 2; }));

  // Gone: so is the watch.
  testing::runQueued();
  // Destroying an active state must close its watch on the server too.
  state.reset();
  EXPECT_TRUE(testing::pumpUntil([&] { return toolkit.openWatches() == 0; }));
}

TEST_F(DatasetThreadDebugWatchTest, MissingTableIsRetriedUntilItAppears) {
  open("dataset://chat/run", true);
  // The type query fails on the missing table: still no types, and no error shown.
  ASSERT_TRUE(testing::pumpUntil([&] { return toolkit.sqlRequests().size() == 1; }));
  // Each round waits for a refusal and then fires the timer. The delay stays at 500 ms and does
  // not grow, and the missing table is never shown as an error.
  for (int refused = 1; refused <= 3; ++refused) {
    ASSERT_TRUE(retryWaiting()) << refused;
    EXPECT_FALSE(state->error());
    EXPECT_EQ(clock.nextDelay(), std::chrono::milliseconds(500));
    clock.advance(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(state->tableAppearances(), 0);
  // The clock is not advanced again, so the attempt started by the third advance is the one that
  // has to find the table.
  putThread();
  ASSERT_TRUE(watching());
  ASSERT_TRUE(testing::pumpUntil([&] { return state->tableAppearances() == 1; }));
  // A retry reconnects the watch but does not query the types again.
  EXPECT_EQ(toolkit.sqlRequests().size(), 1u);
  toolkit.insertRows("run", {debugThreadRow("m9", 9, "z")}, {"chat"});
  // The table already holds rows with types b and a, but only the live row's "z" is listed, since
  // the types were not queried again.
  ASSERT_TRUE(typesAre({"z"}));
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(DatasetThreadDebugWatchTest, DroppedTableIsWatchedAgainWhenRecreated) {
  putThread();
  open("dataset://chat/run", true);
  ASSERT_TRUE(watching());
  ASSERT_TRUE(typesAre({"b", "a"}));
  auto dropped = client->datasets().dropTable("run", DatasetBranchRef{.namespacePath = std::vector<std::string>{"chat"}});
  ASSERT_TRUE(testing::pumpUntil([&] { return dropped.isDone(); }));
  // A table dropped under a running watch is handled like one that was missing from the start: no
  // error, only a waiting retry.
  ASSERT_TRUE(retryWaiting());
  EXPECT_FALSE(state->error());
  clock.advance(std::chrono::milliseconds(500));
  // The table is still absent at the first retry, so a second wait must follow before it is
  // created again.
  ASSERT_TRUE(retryWaiting());
  putThread();
  clock.advance(std::chrono::milliseconds(500));
  ASSERT_TRUE(watching());
  EXPECT_FALSE(state->error());
}

TEST_F(DatasetThreadDebugWatchTest, RetryStopsWhenInactive) {
  open("dataset://chat/run", true);
  ASSERT_TRUE(retryWaiting());
  setActive(false);
  // Checked without pumping, so the retry has to be cancelled within update() itself.
  EXPECT_FALSE(state->isRetryPending());
  putThread();
  // Two seconds cover four retry delays, and the table now exists, so a timer left behind would
  // open a watch.
  clock.advance(std::chrono::seconds(2));
  testing::runQueued();
  EXPECT_EQ(toolkit.openWatches(), 0u);
  EXPECT_FALSE(state->isWatching());
}

TEST_F(DatasetThreadDebugWatchTest, OtherWatchFailureIsShownAndNotRetried) {
  putThread();
  // Makes watch_table answer with an error whose text does not describe a missing table. The type
  // query uses another tool and keeps working.
  host.addTool("dataset", "watch_table", testing::HostedTool::replying(std::make_shared<ErrorContent>("permission denied")));
  open("dataset://chat/run", true);
  ASSERT_TRUE(testing::pumpUntil([&] { return state->error().has_value(); }));
  EXPECT_EQ(*state->error(), "permission denied");
  testing::runQueued();
  EXPECT_FALSE(state->isRetryPending());
  // The pending flag alone could be wrong, so the clock is asked as well.
  EXPECT_EQ(clock.pendingTimers(), 0u);
  // The type query still answers.
  ASSERT_TRUE(typesAre({"b", "a"}));
}

TEST_F(DatasetThreadDebugWatchTest, UnparsablePathIsTheError) {
  open("dataset:///run", true);
  ASSERT_TRUE(testing::pumpUntil([&] { return state->error().has_value(); }));
  EXPECT_EQ(*state->error(), "dataset thread URL must use dataset://path");
  // Without a parsed reference there is no table to ask about, so no query is sent.
  EXPECT_FALSE(state->ref());
  EXPECT_TRUE(toolkit.sqlRequests().empty());
}

TEST_F(DatasetThreadDebugWatchTest, LateTypeAnswerIsDropped) {
  putThread("first");
  toolkit.putTable("second", debugThreadSchema(), {debugThreadRow("s1", 1, "y"), debugThreadRow("s2", 2, "x")}, {"chat"});
  // Holds back the answer to the first path's query until releaseReads().
  toolkit.holdReadsAfter(0);
  open("dataset://chat/first", true);
  ASSERT_TRUE(testing::pumpUntil([&] { return toolkit.heldReads() == 1; }));
  // Must come before the update, or the second path's query would be held as well and could not
  // answer first.
  toolkit.holdNoNewReads();
  // Another path: the types start over and the second query answers first.
  state->update({client.get(), "dataset://chat/second", true});
  ASSERT_TRUE(typesAre({"y", "x"}));
  toolkit.releaseReads();
  // Both queries have to be closed before the types are checked, otherwise the late answer might
  // not have arrived yet and the test would prove nothing.
  ASSERT_TRUE(testing::pumpUntil([&] { return toolkit.heldReads() == 0 && toolkit.closedQueries().size() == 2; }));
  testing::runQueued();
  EXPECT_EQ(state->seenTypes(), (std::vector<std::string>{"y", "x"}));
  // The first report is the empty list from the change of path and the second is the new types.
  // The late answer adds no third.
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_TRUE(reported[0].empty());
  // Each of the two paths started one load.
  EXPECT_EQ(state->typeLoadGeneration(), 2u);
}

TEST_F(DatasetThreadDebugWatchTest, NewPathClearsTheErrorAndTypes) {
  putThread();
  open("dataset:///bad", true);
  ASSERT_TRUE(testing::pumpUntil([&] { return state->error().has_value(); }));
  state->update({client.get(), "dataset://chat/run", true});
  // The old error is gone as soon as update() returns, before any reply to the new path.
  EXPECT_FALSE(state->error());
  ASSERT_TRUE(watching());
  ASSERT_TRUE(typesAre({"b", "a"}));
  // A new path clears the types and reports the empty list at once, even though the state becomes
  // inactive in the same update.
  state->update({client.get(), "dataset://chat/none", false});
  EXPECT_TRUE(state->seenTypes().empty());
  EXPECT_TRUE(reported.back().empty());
  ASSERT_TRUE(testing::pumpUntil([&] { return toolkit.openWatches() == 0; }));
}

}  // namespace
}  // namespace tandrel::studio
