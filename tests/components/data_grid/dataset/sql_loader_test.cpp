// The dataset table view's SQL mode against the test dataset service:
// statements, queries read one batch at a time, cancel, the cap, errors.

#include "dataset_test_support.h"

namespace tandrel::testing {
namespace {

using data_grid::VuduriTableLimits;
using data_grid::VuduriTableLoader;

// Gives each test a "notes" table of ten rows, "r0" to "r9", with n from 0 to 9. The room client
// starts later, when sqlSource first asks for the room.
class SqlLoaderTest : public DatasetGridFixture {
protected:
  void SetUp() override { toolkit.putTable("notes", keyedSchema(), keyedRows(10)); }
};

// A statement has no result rows, so the loader ends without a controller and the status text
// carries the outcome. The toolkit's own table confirms that one row went.
TEST_F(SqlLoaderTest, AStatementShowsTheRowsItAffected) {
  VuduriTableLoader loader(sqlSource("delete from notes where id = 'r1'"));
  settle(loader);
  EXPECT_EQ(loader.rowsAffected(), 1);
  EXPECT_FALSE(loader.controller());
  EXPECT_EQ(loader.status().primaryText(), "Statement executed. Rows affected: 1");
  EXPECT_EQ(toolkit.table("notes")->rows.size(), 9u);

  // From here on execute_sql gives a fixed reply with a count of -1, and the status then leaves
  // the count out instead of printing a negative number.
  host.addTool("dataset", "execute_sql",
               HostedTool::replying(std::make_shared<JsonContent>(Json{{"kind", "statement"}, {"rows_affected", -1}})));
  VuduriTableLoader unknown(sqlSource("update notes set n = 1"));
  settle(unknown);
  EXPECT_EQ(unknown.status().primaryText(), "Statement executed.");
}

// Ten rows in batches of three arrive as 3, 3, 3 and 1. The controller must not appear before the
// last of them, and no batch may be asked for while another is outstanding.
TEST_F(SqlLoaderTest, AQueryIsReadOneBatchAtATimeAndPutOnceTheLastHasArrived) {
  toolkit.setBatchRows(3);
  VuduriTableLoader loader(sqlSource("  select id, n from notes  "));
  // Gathered in the listener, because a controller that appeared during the read could not be told
  // from a later one once settle has returned.
  bool controllerWhileReading = false;
  auto listening = loader.addListener([&] {
    if (loader.isStreaming() && loader.controller()) controllerWhileReading = true;
  });
  settle(loader);
  EXPECT_FALSE(controllerWhileReading);
  EXPECT_EQ(toolkit.maxOutstandingPulls(), 1);
  ASSERT_TRUE(loader.controller());
  EXPECT_EQ(loader.columns(), (std::vector<std::string>{"id", "n"}));
  EXPECT_EQ(columnTexts(loader, 0, 10).back(), "r9");
  EXPECT_EQ(loader.totalRows(), 10);
  // A query read to its end is closed but not cancelled. Tests further down expect both calls when
  // a read stops early.
  EXPECT_EQ(toolkit.closedQueries(), std::vector<std::string>{"query-1"});
  EXPECT_TRUE(toolkit.cancelledQueries().empty());
  const auto status = loader.status();
  EXPECT_TRUE(status.isSql);
  // Compares the first ten characters, up to and including the dot, and leaves whatever follows
  // unchecked.
  EXPECT_EQ(status.primaryText().left(10), "Rows: 10 \u00b7");
  EXPECT_EQ(status.secondaryText(), "");

  // Reloading with the same text runs the query again.
  auto source = sqlSource("select id, n from notes");
  source.reloadCount = 1;
  loader.setSource(source);
  settle(loader);
  // The new id shows that the service ran the query a second time, and that the first was closed
  // just once.
  EXPECT_EQ(toolkit.closedQueries(), (std::vector<std::string>{"query-1", "query-2"}));
}

// Batches come faster than a screen shows their counts: while reading, the
// counts are heard at most once a frame (the last of a frame once it has
// passed); the end of the read at once.
TEST_F(SqlLoaderTest, CountsReadAreHeardOnceAFrameAndTheEndAtOnce) {
  toolkit.setBatchRows(1);
  // With one row a batch, four rows arrive and the fifth read waits, which keeps the loader
  // streaming while the counts are checked.
  toolkit.holdReadsAfter(4);
  VuduriTableLoader loader(sqlSource("select * from notes"));
  std::vector<std::int64_t> heard;  // rows read, at each change heard while reading
  int heardDone = 0;
  auto listening = loader.addListener([&] {
    if (loader.isStreaming()) heard.push_back(loader.loadedRows());
    if (loader.controller() && !loader.isStreaming()) ++heardDone;
  });
  EXPECT_TRUE(pumpUntil([&] { return loader.loadedRows() == 4 && toolkit.heldReads() == 1; }));
  // The start (0) and the first batch (1) are heard at once. Rows 2 to 4 arrive within the same
  // frame, so their change waits for the clock.
  EXPECT_EQ(heard, (std::vector<std::int64_t>{0, 1}));
  clock.advance(loader.limits().sqlProgressInterval);
  // One notice covers the three waiting batches and carries the latest count, 4, without 2 or 3.
  EXPECT_EQ(heard, (std::vector<std::int64_t>{0, 1, 4}));
  toolkit.releaseReads();
  settle(loader);
  EXPECT_GE(heardDone, 1);
  EXPECT_EQ(loader.controller()->rowCount(), 10);
  EXPECT_EQ(loader.status().primaryText().left(10), "Rows: 10 \u00b7");
  // Nothing of the read is heard after its end.
  const auto before = heard;
  clock.advance(loader.limits().sqlProgressInterval);
  EXPECT_EQ(heard, before);
}

// The fourth read is held, so the cancel comes while a read is outstanding and three rows are in
// hand.
TEST_F(SqlLoaderTest, ACancelWhileReadingShowsTheRowsReadSoFar) {
  toolkit.setBatchRows(1);
  toolkit.holdReadsAfter(3);
  VuduriTableLoader loader(sqlSource("select * from notes"));
  EXPECT_TRUE(pumpUntil([&] { return loader.loadedRows() == 3 && toolkit.heldReads() == 1; }));
  loader.cancel();
  // Streaming ends within the cancel call itself, but the controller with the rows so far comes
  // later, so the next check has to pump for it.
  EXPECT_FALSE(loader.isStreaming());
  EXPECT_TRUE(pumpUntil([&] { return loader.controller() != nullptr; }));
  EXPECT_EQ(loader.loadedRows(), 3);
  EXPECT_EQ(loader.controller()->rowCount(), 3);
  EXPECT_EQ(loader.totalRows(), 3);
  EXPECT_EQ(cellText(loader, 0, 2), "r2");
  const auto status = loader.status();
  EXPECT_TRUE(status.isCancelled);
  EXPECT_EQ(status.secondaryText(), "Query cancelled");
  EXPECT_TRUE(pumpUntil([&] { return !toolkit.closedQueries().empty(); }));
  EXPECT_EQ(toolkit.cancelledQueries(), std::vector<std::string>{"query-1"});
  // Rows the service still had change nothing.
  toolkit.releaseReads();
  // Waits for a full exchange with the room after the reads are released, so that late rows have
  // had their chance to arrive before the count is checked.
  waitFor(room().datasets().listTables());
  EXPECT_EQ(loader.loadedRows(), 3);
}

// Batches of two pass the cap of five inside the third: rows 4 and 5 arrive together, r4 is kept
// and r5 is dropped. The rest is not read, so the query is cancelled as well as closed.
TEST_F(SqlLoaderTest, ReadingStopsAtTheCapAndTheQueryIsCancelledAndClosed) {
  toolkit.setBatchRows(2);
  VuduriTableLimits limits;
  limits.sqlRowCap = 5;
  VuduriTableLoader loader(sqlSource("select * from notes"), limits);
  settle(loader);
  ASSERT_TRUE(loader.controller());
  EXPECT_EQ(loader.controller()->rowCount(), 5);
  EXPECT_EQ(cellText(loader, 0, 4), "r4");
  EXPECT_EQ(cellText(loader, 0, 5), "<none>");
  EXPECT_EQ(toolkit.cancelledQueries(), std::vector<std::string>{"query-1"});
  EXPECT_EQ(toolkit.closedQueries(), std::vector<std::string>{"query-1"});
  const auto status = loader.status();
  EXPECT_TRUE(status.isTruncated);
  EXPECT_EQ(status.secondaryText(), "Result cut at 5 rows");
}

// The service's message becomes the loader's error unchanged, and loading ends, so a view does not
// wait on a failed query.
TEST_F(SqlLoaderTest, ErrorsEndTheLoadWithTheirText) {
  VuduriTableLoader loader(sqlSource("drop table notes"));
  settle(loader);
  EXPECT_EQ(loader.error(), "unsupported query: drop table notes");
  EXPECT_FALSE(loader.isLoading());
}

// A tool that takes its calls and never answers them, as a slow service.
HostedTool unansweredTool() {
  HostedTool tool;
  // An empty optional means that no reply is sent for the call, so the caller's request stays
  // pending.
  tool.onCall = [](HostedToolCall&) -> std::optional<ContentPtr> { return std::nullopt; };
  return tool;
}

// A point of a query's read at which its loader goes away.
struct GoingAwayPoint {
  const char* name;
  // Runs before the loader is built, because the limits are passed to its constructor and the
  // tools must be in place for its first call.
  std::function<void(TestDatasetToolkit&, RoomToolHost&, VuduriTableLimits&)> arrange;
  // Polled while pumping. Once it holds, the loader is destroyed, so it must describe a state that
  // lasts and not one that passes between two polls.
  std::function<bool(const TestDatasetToolkit&, const RoomToolHost&, const VuduriTableLoader&)> reached;
  bool cancelled;  // whether the query is cancelled before it is closed
};

// Found by GoogleTest through the argument's namespace, so a failing case prints its name instead
// of the raw bytes of the struct.
void PrintTo(const GoingAwayPoint& point, std::ostream* out) { *out << point.name; }

// Gives an empty string when the input is not JSON or has no id, so a malformed call fails the
// comparison with "query-1" instead of crashing the test.
std::string queryIdOf(const HostedToolCall& call) {
  const auto* json = contentAs<JsonContent>(call.input());
  return json ? json->json().value("query_id", std::string()) : std::string();
}

class SqlGoingAwayTest : public SqlLoaderTest, public ::testing::WithParamInterface<GoingAwayPoint> {};

// Wherever the read is when the loader goes away, the query is closed once,
// and cancelled first unless its stream had ended.
TEST_P(SqlGoingAwayTest, TheQueryIsClosedOnce) {
  const auto& point = GetParam();
  toolkit.setBatchRows(1);
  VuduriTableLimits limits;
  point.arrange(toolkit, host, limits);
  auto loader = std::make_unique<VuduriTableLoader>(sqlSource("select * from notes"), limits);
  EXPECT_TRUE(pumpUntil([&] { return point.reached(toolkit, host, *loader); }));
  // Destroying the loader is the step under test: whatever closing calls are still due must be
  // sent from here, without a loader left to wait for their answers.
  loader.reset();
  EXPECT_TRUE(pumpUntil([&] { return !host.callsOf("dataset", "close_sql_query").empty(); }));
  // A later call on the same connection: whatever the loader sent has
  // arrived before its answer.
  waitFor(room().datasets().listTables());
  const auto closes = host.callsOf("dataset", "close_sql_query");
  // Stops the test here on a wrong count, since front() on an empty list would be undefined.
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(queryIdOf(*closes.front()), "query-1");
  EXPECT_EQ(!host.callsOf("dataset", "cancel_sql_query").empty(), point.cancelled);
}

// Four points in the order of a read: midway, all rows in but the end not yet known, at the cap
// with the cancel pending, and after the end with the close pending.
INSTANTIATE_TEST_SUITE_P(
    Points, SqlGoingAwayTest,
    ::testing::Values(
        GoingAwayPoint{"WhileRowsAreComing", [](TestDatasetToolkit& toolkit, RoomToolHost&, VuduriTableLimits&) { toolkit.holdReadsAfter(2); },
                       [](const TestDatasetToolkit& toolkit, const RoomToolHost&, const VuduriTableLoader& l) {
                         return l.loadedRows() == 2 && toolkit.heldReads() == 1;
                       },
                       true},
        GoingAwayPoint{"WithEveryRowReadAndTheStreamOpen",
                       [](TestDatasetToolkit& toolkit, RoomToolHost&, VuduriTableLimits&) { toolkit.holdReadsAfter(10); },
                       [](const TestDatasetToolkit& toolkit, const RoomToolHost&, const VuduriTableLoader& l) {
                         // All ten rows are in, but the read that would report the end is held.
                         // The loader cannot know that the query is finished, so a cancel is still
                         // expected.
                         return l.loadedRows() == 10 && toolkit.heldReads() == 1;
                       },
                       true},
        GoingAwayPoint{"AtTheCapWhileTheCancelIsUnanswered",
                       [](TestDatasetToolkit&, RoomToolHost& host, VuduriTableLimits& limits) {
                         limits.sqlRowCap = 2;
                         // The cap of two is reached after two batches of one row. Its cancel then
                         // stays unanswered, so the loader goes away between cancel and close, and
                         // the close must still be sent.
                         host.addTool("dataset", "cancel_sql_query", unansweredTool());
                       },
                       [](const TestDatasetToolkit&, const RoomToolHost& host, const VuduriTableLoader&) {
                         return !host.callsOf("dataset", "cancel_sql_query").empty();
                       },
                       true},
        GoingAwayPoint{"AfterTheStreamEndedWhileTheCloseIsUnanswered",
                       [](TestDatasetToolkit&, RoomToolHost& host, VuduriTableLimits&) {
                         // The stream ends by itself, so no cancel is due. The close is already
                         // sent when the loader goes away, and its missing answer must not lead to
                         // a second one.
                         host.addTool("dataset", "close_sql_query", unansweredTool());
                       },
                       [](const TestDatasetToolkit&, const RoomToolHost& host, const VuduriTableLoader&) {
                         return !host.callsOf("dataset", "close_sql_query").empty();
                       },
                       false}),
    [](const ::testing::TestParamInfo<GoingAwayPoint>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel::testing
