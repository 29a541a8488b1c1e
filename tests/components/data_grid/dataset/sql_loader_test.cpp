// The dataset table view's SQL mode against the test dataset service:
// statements, queries read one batch at a time, cancel, the cap, errors.

#include "dataset_test_support.h"

namespace tandrel::testing {
namespace {

using data_grid::VuduriTableLimits;
using data_grid::VuduriTableLoader;

class SqlLoaderTest : public DatasetGridFixture {
protected:
  void SetUp() override { toolkit.putTable("notes", keyedSchema(), keyedRows(10)); }
};

TEST_F(SqlLoaderTest, AStatementShowsTheRowsItAffected) {
  VuduriTableLoader loader(sqlSource("delete from notes where id = 'r1'"));
  settle(loader);
  EXPECT_EQ(loader.rowsAffected(), 1);
  EXPECT_FALSE(loader.controller());
  EXPECT_EQ(loader.status().primaryText(), "Statement executed. Rows affected: 1");
  EXPECT_EQ(toolkit.table("notes")->rows.size(), 9u);

  host.addTool("dataset", "execute_sql",
               HostedTool::replying(std::make_shared<JsonContent>(Json{{"kind", "statement"}, {"rows_affected", -1}})));
  VuduriTableLoader unknown(sqlSource("update notes set n = 1"));
  settle(unknown);
  EXPECT_EQ(unknown.status().primaryText(), "Statement executed.");
}

TEST_F(SqlLoaderTest, AQueryIsReadOneBatchAtATimeAndPutOnceTheLastHasArrived) {
  toolkit.setBatchRows(3);
  VuduriTableLoader loader(sqlSource("  select id, n from notes  "));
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
  EXPECT_EQ(toolkit.closedQueries(), std::vector<std::string>{"query-1"});
  EXPECT_TRUE(toolkit.cancelledQueries().empty());
  const auto status = loader.status();
  EXPECT_TRUE(status.isSql);
  EXPECT_EQ(status.primaryText().left(10), "Rows: 10 \u00b7");
  EXPECT_EQ(status.secondaryText(), "");

  // Reloading with the same text runs the query again.
  auto source = sqlSource("select id, n from notes");
  source.reloadCount = 1;
  loader.setSource(source);
  settle(loader);
  EXPECT_EQ(toolkit.closedQueries(), (std::vector<std::string>{"query-1", "query-2"}));
}

TEST_F(SqlLoaderTest, ACancelWhileReadingShowsTheRowsReadSoFar) {
  toolkit.setBatchRows(1);
  VuduriTableLoader loader(sqlSource("select * from notes"));
  EXPECT_TRUE(pumpUntil([&] { return loader.loadedRows() >= 3; }));
  loader.cancel();
  EXPECT_FALSE(loader.isStreaming());
  EXPECT_TRUE(pumpUntil([&] { return loader.controller() != nullptr; }));
  const auto read = loader.loadedRows();
  EXPECT_GE(read, 3);
  EXPECT_LT(read, 10);
  EXPECT_EQ(loader.controller()->rowCount(), read);
  EXPECT_EQ(loader.totalRows(), read);
  EXPECT_EQ(cellText(loader, 0, read - 1), "r" + std::to_string(read - 1));
  const auto status = loader.status();
  EXPECT_TRUE(status.isCancelled);
  EXPECT_EQ(status.secondaryText(), "Query cancelled");
  EXPECT_TRUE(pumpUntil([&] { return !toolkit.closedQueries().empty(); }));
  EXPECT_EQ(toolkit.cancelledQueries(), std::vector<std::string>{"query-1"});
}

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

TEST_F(SqlLoaderTest, ErrorsEndTheLoadWithTheirText) {
  VuduriTableLoader loader(sqlSource("drop table notes"));
  settle(loader);
  EXPECT_EQ(loader.error(), "unsupported query: drop table notes");
  EXPECT_FALSE(loader.isLoading());
}

TEST_F(SqlLoaderTest, GoingAwayWhileReadingCancelsAndClosesTheQuery) {
  toolkit.setBatchRows(1);
  auto loader = std::make_unique<VuduriTableLoader>(sqlSource("select * from notes"));
  EXPECT_TRUE(pumpUntil([&] { return loader->loadedRows() >= 2; }));
  loader.reset();
  EXPECT_TRUE(pumpUntil([&] { return !toolkit.closedQueries().empty() && !toolkit.cancelledQueries().empty(); }));
  EXPECT_EQ(toolkit.closedQueries(), std::vector<std::string>{"query-1"});
}

}  // namespace
}  // namespace tandrel::testing
