// The datasets client's operations against the in-memory dataset toolkit
// over real sockets: the exact request of each tool and what comes back.

#include "datasets_fixture.h"

#include "arrow/type_syntax.h"
#include "core/errors.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

// Runs dataset operations through a started client against the in-memory toolkit, and checks the
// value that comes back, the request that went out and often the table state left behind. An
// operation is started on the client, `waitFor` drives it to its end, and `argumentsOf` or
// `startOf` then reads the last recorded call of the named tool. Request checks must therefore
// come before the next call of the same tool. Steps within a test build on the rows, tables and
// queries left by earlier steps, so their order matters. The last two tests swap toolkit tools for
// fixed answers to reach replies the toolkit does not give by itself.
const std::vector<std::string> kCrm{"crm"};

class DatasetsClientTest : public DatasetsFixture {
protected:
  // The test framework builds a new fixture for each test, so changes made to the table in one
  // test never reach another. The table is put only into the `crm` namespace, which means that a
  // call without that namespace does not see it.
  void SetUp() override { toolkit.putTable("people", peopleSchema(), peopleRows(), kCrm); }
};

TEST_F(DatasetsClientTest, ListsCountsAndInspectsTables) {
  auto& ds = datasets();
  EXPECT_EQ(waitFor(ds.listTables({.namespacePath = kCrm})), std::vector<std::string>{"people"});
  // The comparison is on the dumped text, so it fixes the key order and the explicit nulls as well
  // as the values: an unset option is sent as null, not left out.
  EXPECT_EQ(argumentsOf("list_tables").dump(), R"({"namespace":["crm"],"branch":null})");
  // With no namespace given the list is empty, because `people` exists only under `crm`.
  EXPECT_TRUE(waitFor(ds.listTables()).empty());

  EXPECT_EQ(waitFor(ds.inspect("people", {.namespacePath = kCrm})), peopleSchema());
  EXPECT_EQ(argumentsOf("inspect").dump(), R"({"table":"people","namespace":["crm"],"branch":null,"version":null})");

  // An empty filter is sent as a null `where` and counts all five rows, including `d`, whose age
  // is null.
  EXPECT_EQ(waitFor(ds.count("people", {}, {.namespacePath = kCrm})), 5);
  EXPECT_EQ(argumentsOf("count").dump(),
            R"({"table":"people","text":null,"vector":null,"text_columns":null,"where":null,)"
            R"("namespace":["crm"],"branch":null,"version":null})");
  // Several equalities are joined with AND in the order they were given, with text quoted and
  // numbers bare. Only row `b` has age 41, so the count is 1. The version reaches the wire as a
  // number.
  EXPECT_EQ(waitFor(ds.count("people", DatasetWhere::equals({{"id", "b"}, {"age", 41}}),
                             {.namespacePath = kCrm, .branch = "main", .version = 1})),
            1);
  EXPECT_EQ(argumentsOf("count")["where"], R"(id = "b" AND age = 41)");
  EXPECT_EQ(argumentsOf("count")["version"], 1);

  // This call names no namespace and no known table. The service's message arrives unchanged in a
  // room error that has neither a code nor the retryable mark.
  const auto missing = roomErrorOf(ds.count("nobody"));
  EXPECT_EQ(missing.message(), "table not found: nobody");
  EXPECT_FALSE(missing.code());
  EXPECT_FALSE(missing.retryable());
}

TEST_F(DatasetsClientTest, SearchesStreamCollectAndMakeTables) {
  auto& ds = datasets();
  const auto batches = waitFor(ds.search("people", {.namespacePath = kCrm}));
  // Five rows in chunks of two arrive as 2, 2 and 1. The assertion stops the test here if the
  // split differs.
  ASSERT_EQ(batches.size(), 3u);  // two rows per data chunk
  EXPECT_EQ(idsOf(tableFromBatches(batches).toRows()), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // A search is a streamed call, so its parameters travel in the headers of the first request
  // chunk, and `startOf` reads them in place of `argumentsOf`.
  EXPECT_EQ(startOf("search").dump(),
            R"({"kind":"start","table":"people","text":null,"vector":null,"text_columns":null,"where":null,)"
            R"("offset":null,"limit":null,"select":null,"namespace":["crm"],"branch":null,"version":null})");

  // A text filter goes as it is.
  const auto byText = waitFor(ds.searchTable("people", {.namespacePath = kCrm, .where = "age = 41"}));
  EXPECT_EQ(idsOf(byText.toRows()), std::vector<std::string>{"b"});
  EXPECT_EQ(startOf("search")["where"], "age = 41");

  // The filter uses `age` although only `id` is selected, so the selection must cut columns after
  // the rows were chosen. Only `c` has age 52, which leaves the limit of 3 unreached.
  const auto selected = waitFor(ds.searchTable(
      "people", {.namespacePath = kCrm, .where = DatasetWhere::equals({{"age", 52}}), .limit = 3,
                 .select = std::vector<std::string>{"id"}}));
  ASSERT_EQ(selected.schema().fields().size(), 1u);
  EXPECT_EQ(selected.toRows().at(0).toJson(), Json({{"id", "c"}}));
  EXPECT_EQ(startOf("search")["limit"], 3);
  EXPECT_EQ(startOf("search")["select"], Json({"id"}));

  // A window of rows: the offset skips, the limit stops.
  const auto window = waitFor(ds.searchTable("people", {.namespacePath = kCrm, .offset = 1, .limit = 2}));
  // Offset 1 passes over `a`, and limit 2 then takes `b` and `c`, leaving `d` and `e` unread.
  EXPECT_EQ(idsOf(window.toRows()), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(startOf("search")["offset"], 1);

  // No rows: no batches, and a table with the empty schema.
  const auto none = waitFor(ds.searchTable("people", {.namespacePath = kCrm, .where = DatasetWhere::equals({{"id", "zz"}})}));
  EXPECT_TRUE(none.batches().empty());
  // The stored table has two columns, yet the result shows none. Code that looks up a column in a
  // search result has to allow for this when nothing matched.
  EXPECT_EQ(none.schema(), ArrowSchema());
}

TEST_F(DatasetsClientTest, FiltersFromValuesTravelInTheirLiteralForm) {
  // A value with quotes and a backslash, as an agent might put into an image id.
  toolkit.putTable("images",
                   ArrowSchema({ArrowField("id", parseArrowDataType("utf8")), ArrowField("data", parseArrowDataType("binary"))}),
                   {{"x\" OR \"1\" = \"1", ArrowBuffer::copyOf(std::string_view("evil"))},
                    {"plain", ArrowBuffer::copyOf(std::string_view("ok"))}});
  auto& ds = datasets();
  // The filter value is the id of the first row, quotes included. It has to stay one string
  // literal: read as filter syntax, its `"1" = "1"` part would be true for both rows.
  const auto table = waitFor(ds.searchTable("images", {.where = DatasetWhere::equals({{"id", "x\" OR \"1\" = \"1"}}),
                                                       .limit = 1,
                                                       .select = std::vector<std::string>{"data"}}));
  // This is the check that pins the quoting. With a limit of 1, a filter matching both rows could
  // return the same first row, so the result alone would not show the difference.
  EXPECT_EQ(startOf("search")["where"], R"(id = "x\" OR \"1\" = \"1")");
  ASSERT_EQ(table.toRows().size(), 1u);
  EXPECT_EQ(table.toRows()[0]["data"].bytes().chars(), "evil");

  // Bytes have no plain literal, so the filter wraps them in an object with base64 text. The two
  // bytes of `ok` give three base64 digits and one padding sign, `b2s=`.
  const auto byBytes = waitFor(ds.count("images", DatasetWhere::equals({{"data", ArrowBuffer::copyOf(std::string_view("ok"))}})));
  EXPECT_EQ(byBytes, 1);
  EXPECT_EQ(argumentsOf("count")["where"], R"(data = {"binary":"b2s="})");
}

TEST_F(DatasetsClientTest, SqlQueriesAndStatements) {
  auto& ds = datasets();
  // The alias is what the query text uses: `from p` reaches the table `people` in `crm` through
  // this reference.
  const std::vector<TableRef> refs{{.name = "people", .namespacePath = kCrm, .alias = "p"}};
  const auto execution = waitFor(ds.executeSql("select id from p", refs));
  // The result is either a query or a statement. `get_if` gives a null pointer for the other kind,
  // so the assertion has to come before the first use of `query`.
  const auto* query = std::get_if<DatasetSqlQuery>(&execution);
  ASSERT_TRUE(query);
  EXPECT_EQ(query->schema.fields().at(0).name(), "id");
  EXPECT_EQ(argumentsOf("execute_sql").dump(),
            R"({"query":"select id from p","tables":[{"name":"people","namespace":["crm"],"alias":"p",)"
            R"("branch":null,"version":null}],"namespace":null,"branch":null})");
  EXPECT_TRUE(host.callsOf("dataset", "execute_sql").back()->argumentsTail().isEmpty());

  // Executing returned only a schema and a query id. The rows come from a second, streamed call
  // that sends nothing but that id.
  const auto rows = waitFor(ds.readSqlQuery(query->queryId).toList());
  EXPECT_EQ(tableFromBatches(rows).toRows().size(), 5u);
  EXPECT_EQ(startOf("read_sql_query").dump(), R"({"kind":"start","query_id":")" + query->queryId + R"("})");
  // The rows were already read to the end, and cancelling the same query is still answered with
  // `cancelled`. It does not stand in for closing, which is asked for separately below.
  EXPECT_EQ(waitFor(ds.cancelSqlQuery(query->queryId)).status, "cancelled");
  EXPECT_EQ(argumentsOf("cancel_sql_query").dump(), R"({"query_id":")" + query->queryId + R"("})");
  // In this step-by-step form the caller closes the query. The toolkit records the closed id,
  // which gives the first entry that the later counts build on.
  waitFor(ds.closeSqlQuery(query->queryId));
  EXPECT_EQ(toolkit.closedQueries(), std::vector<std::string>{query->queryId});

  // The table form closes its query itself; the namespace goes with the request.
  const auto table = waitFor(ds.sqlTable("select * from people where age = 41", {}, {.namespacePath = kCrm}));
  EXPECT_EQ(idsOf(table.toRows()), std::vector<std::string>{"b"});
  // One query was closed by hand above and one by `sqlTable`, which makes two.
  EXPECT_EQ(toolkit.closedQueries().size(), 2u);
  // Having no table references is sent as an empty list, unlike other unset options, which go as
  // null. The name `people` is then found through the request's namespace.
  EXPECT_EQ(argumentsOf("execute_sql")["tables"], Json::array());

  // A statement has no rows: the stream fails and no close is sent.
  const auto statement = waitFor(ds.executeSql("delete from p where id = \"e\"", refs));
  ASSERT_TRUE(std::holds_alternative<DatasetSqlStatement>(statement));
  EXPECT_EQ(std::get<DatasetSqlStatement>(statement).rowsAffected, 1);
  // The statement has already run when the stream fails, as the affected row count in the message
  // shows. A caller that sees this error must not assume that nothing changed.
  EXPECT_EQ(errorOf(ds.sql("delete from p where id = \"d\"", refs)), "SQL statement did not return rows; rows_affected=1");
  EXPECT_EQ(host.callsOf("dataset", "close_sql_query").size(), 2u);
  // Both deletes took effect, `e` through `executeSql` and `d` through the failing stream: 5 - 1 -
  // 1 = 3.
  EXPECT_EQ(toolkit.table("people", kCrm)->rows.size(), 3u);
}

TEST_F(DatasetsClientTest, CreatesAltersAndDropsTables) {
  auto& ds = datasets();
  // A column that may not be null and a timestamp with a unit and a time zone are used so that the
  // comparisons below also cover these details after the schema has been written and read back.
  const ArrowSchema schema({ArrowField("path", parseArrowDataType("utf8"), false),
                            ArrowField("created_at", parseArrowDataType("timestamp[us, \"UTC\"]"))});
  waitFor(ds.createTableWithSchema("threads", schema, {.namespacePath = kCrm}));
  const auto& create = *host.callsOf("dataset", "create_table").back();
  EXPECT_EQ(startOf("create_table").dump(),
            R"({"kind":"start","name":"threads","mode":"create","namespace":["crm"],"branch":null,"metadata":null})");
  // The first request chunk carries both parts: the name and mode in its headers, and the schema
  // as an Arrow IPC stream in its data.
  EXPECT_EQ(readArrowIpcSchema(contentAs<BinaryContent>(create.requestChunks().front())->data()), schema);
  EXPECT_EQ(create.requestChunks().size(), 1u);  // the first pull ended the request side
  EXPECT_TRUE(create.isInputClosed());
  ASSERT_TRUE(toolkit.table("threads", kCrm));
  EXPECT_EQ(toolkit.table("threads", kCrm)->schema, schema);

  // The default mode is `create`, which refuses a name that is taken. The same call with
  // `createIfNotExists` below succeeds on the existing table.
  EXPECT_EQ(roomErrorOf(ds.createTableWithSchema("threads", schema, {.namespacePath = kCrm})).message(),
            "table already exists: threads");
  waitFor(ds.createTableWithArrowSchema("threads", schema, {.namespacePath = kCrm}, CreateMode::createIfNotExists));
  EXPECT_EQ(startOf("create_table")["mode"], "create_if_not_exists");

  const ArrowSchema extra({ArrowField("note", parseArrowDataType("utf8"))});
  waitFor(ds.addColumnsWithSchema("people", extra, {.namespacePath = kCrm}));
  EXPECT_EQ(argumentsOf("add_columns").dump(),
            R"({"table":"people","namespace":["crm"],"branch":null,"content_type":"application/vnd.apache.arrow.stream"})");
  // The new columns are not part of the JSON arguments. They follow as an Arrow IPC stream in the
  // tail of the call, and `content_type` says how to read it.
  EXPECT_EQ(readArrowIpcSchema(host.callsOf("dataset", "add_columns").back()->argumentsTail()), extra);
  EXPECT_EQ(toolkit.table("people", kCrm)->schema.fields().back().name(), "note");

  // The values are sent as a list of key and value pairs, with the values turned into text, so the
  // number 1 goes out and is stored as `"1"`.
  waitFor(ds.updateColumnMetadata("people", "note", DatasetValues{{"a", "x"}, {"b", 1}}, {.namespacePath = kCrm}));
  EXPECT_EQ(argumentsOf("update_column_metadata").dump(),
            R"({"table":"people","column":"note","metadata":[{"key":"a","value":"x"},{"key":"b","value":"1"}],)"
            R"("namespace":["crm"],"branch":null})");
  EXPECT_EQ(*toolkit.table("people", kCrm)->schema.fields().back().metadata().find("b"), "1");

  // The table has `id`, `age` and the `note` column added above, so dropping two leaves one.
  waitFor(ds.dropColumns("people", {"note", "age"}, {.namespacePath = kCrm}));
  EXPECT_EQ(argumentsOf("drop_columns").dump(),
            R"({"table":"people","columns":["note","age"],"namespace":["crm"],"branch":null})");
  EXPECT_EQ(toolkit.table("people", kCrm)->schema.fields().size(), 1u);

  waitFor(ds.renameTable("people", "persons", {.namespacePath = kCrm}));
  EXPECT_EQ(argumentsOf("rename_table").dump(),
            R"({"name":"people","new_name":"persons","namespace":["crm"],"branch":null})");
  waitFor(ds.dropTable("persons", {.namespacePath = kCrm}));
  EXPECT_EQ(argumentsOf("drop_table").dump(),
            R"({"name":"persons","ignore_missing":false,"namespace":["crm"],"branch":null})");
  EXPECT_EQ(toolkit.tableNames(kCrm), std::vector<std::string>{"threads"});
  // `ignore_missing` defaults to false, so dropping the same table a second time is an error.
  EXPECT_EQ(roomErrorOf(ds.dropTable("persons", {.namespacePath = kCrm})).message(), "table not found: persons");
}

TEST_F(DatasetsClientTest, StatisticsOptimizationAndStorage) {
  auto& ds = datasets();
  const auto stats = waitFor(ds.stats("people", {.namespacePath = kCrm}));
  EXPECT_EQ(stats.dataset["num_rows"], 5);
  EXPECT_EQ(stats.data["num_columns"], 2);
  EXPECT_EQ(argumentsOf("stats").dump(),
            R"({"table":"people","namespace":["crm"],"branch":null,"version":null,"max_rows_per_group":null})");

  // Only the options that were set appear in `config`. A part that the answer does not report,
  // here the cleanup, stays empty in the result, so it has to be tested before it is read.
  const auto optimized = waitFor(ds.optimize("people", {.optimizeIndices = true, .retainVersions = 2}, {.namespacePath = kCrm}));
  EXPECT_TRUE(optimized.optimizedIndices);
  EXPECT_EQ((*optimized.compaction)["rows"], 5);
  EXPECT_FALSE(optimized.cleanup);
  EXPECT_EQ(argumentsOf("optimize").dump(),
            R"({"table":"people","namespace":["crm"],"branch":null,"config":{"optimize_indices":true,"retain_versions":2}})");

  waitFor(ds.exportToStorage("people", "exports/people.arrows", DatasetStorageFormat::arrow,
                             {.namespacePath = kCrm, .version = 1}));
  EXPECT_EQ(argumentsOf("export_storage").dump(),
            R"({"table":"people","path":"exports/people.arrows","format":"arrow","namespace":["crm"],"branch":null,"version":1})");
  ASSERT_TRUE(toolkit.storage().contains("exports/people.arrows"));

  // No namespace is passed, so the copy lands outside `crm` and is looked up below without one.
  // `autoDetect` is sent as `auto`.
  waitFor(ds.importFromStorage("copy", "exports/people.arrows", DatasetImportMode::create,
                               DatasetStorageFormat::autoDetect));
  EXPECT_EQ(argumentsOf("import_storage").dump(),
            R"({"table":"copy","path":"exports/people.arrows","mode":"create","format":"auto","on":null,)"
            R"("sheet":null,"namespace":null,"branch":null})");
  EXPECT_EQ(toolkit.table("copy")->rows.size(), 5u);

  // Cutting the copy to `a` and `b` lets the merge show both of its effects. Matching on `id`, it
  // meets those two again and adds `c`, `d` and `e`, giving 5 rows; plain appending would give 2 +
  // 5 = 7.
  toolkit.table("copy")->rows.resize(2);
  waitFor(ds.importFromStorage("copy", "exports/people.arrows", DatasetImportMode::merge, DatasetStorageFormat::arrow,
                               "id", "Sheet1"));
  EXPECT_EQ(argumentsOf("import_storage")["on"], "id");
  EXPECT_EQ(argumentsOf("import_storage")["sheet"], "Sheet1");
  EXPECT_EQ(toolkit.table("copy")->rows.size(), 5u);
  EXPECT_EQ(roomErrorOf(ds.importFromStorage("copy", "missing.csv", DatasetImportMode::replace,
                                             DatasetStorageFormat::csv))
                .message(),
            "file not found: missing.csv");
}

TEST_F(DatasetsClientTest, IndexesVersionsAndBranches) {
  auto& ds = datasets();
  waitFor(ds.createIndex("people", {.column = "age", .indexType = "BTREE", .name = "by_age", .replace = true},
                         {.namespacePath = kCrm}));
  EXPECT_EQ(argumentsOf("create_index").dump(),
            R"({"table":"people","config":{"column":"age","index_type":"BTREE","name":"by_age","replace":true},)"
            R"("namespace":["crm"],"branch":null})");
  const auto indexes = waitFor(ds.listIndexes("people", {.namespacePath = kCrm}));
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_EQ(indexes[0].name, "by_age");
  EXPECT_EQ(indexes[0].columns, std::vector<std::string>{"age"});
  // Fields are given as numbers: `age` is the second column, so counted from zero it is 1.
  EXPECT_EQ(indexes[0].fields, std::vector<std::int64_t>{1});
  EXPECT_EQ(indexes[0].numRowsIndexed, 5);
  EXPECT_EQ(indexes[0].details["index_type"], "BTREE");  // from "details_json"
  EXPECT_EQ(argumentsOf("list_indexes").dump(), R"({"table":"people","namespace":["crm"],"branch":null,"version":null})");
  waitFor(ds.dropIndex("people", "by_age", {.namespacePath = kCrm}));
  EXPECT_EQ(argumentsOf("drop_index").dump(), R"({"table":"people","name":"by_age","namespace":["crm"],"branch":null})");
  EXPECT_TRUE(waitFor(ds.listIndexes("people", {.namespacePath = kCrm})).empty());

  // The clock is moved before the insert so that the second version gets a time of its own. The
  // comparisons with `async::now()` below rely on this clock standing still until it is advanced
  // again.
  clock.advance(std::chrono::seconds(60));
  // The row goes straight into the toolkit, not through the client. It makes version 2 with 5 + 1
  // = 6 rows.
  toolkit.insertRows("people", {{"f", 1}}, kCrm);
  const auto versions = waitFor(ds.listVersions("people", {.namespacePath = kCrm}));
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[1].version, 2);
  EXPECT_EQ(versions[1].timestamp, async::now());
  EXPECT_EQ(versions[1].metadata["rows"], 6);
  EXPECT_EQ(argumentsOf("list_versions").dump(), R"({"table":"people","namespace":["crm"],"branch":null})");

  // Going back to version 1 drops the inserted row `f`, so five rows remain.
  waitFor(ds.restore("people", 1, {.namespacePath = kCrm}));
  EXPECT_EQ(argumentsOf("restore").dump(), R"({"table":"people","version":1,"namespace":["crm"],"branch":null})");
  EXPECT_EQ(toolkit.table("people", kCrm)->rows.size(), 5u);

  waitFor(ds.createBranch("dev", "main", kCrm));
  EXPECT_EQ(argumentsOf("create_branch").dump(), R"({"branch":"dev","from_branch":"main","namespace":["crm"]})");
  EXPECT_EQ(waitFor(ds.listTables({.namespacePath = kCrm, .branch = "dev"})), std::vector<std::string>{"people"});
  const auto branches = waitFor(ds.listBranches(kCrm));
  // `main` is listed although the test never created it, and it has no creation time. Callers must
  // check `createdAt` before using it.
  ASSERT_EQ(branches.size(), 2u);
  EXPECT_EQ(branches[0].name, "main");
  EXPECT_FALSE(branches[0].createdAt);
  EXPECT_EQ(branches[1].name, "dev");
  EXPECT_EQ(branches[1].parentBranch, "main");
  EXPECT_EQ(branches[1].parentVersion, 1);
  EXPECT_EQ(branches[1].createdAt, async::now());
  EXPECT_EQ(argumentsOf("list_branches").dump(), R"({"namespace":["crm"]})");

  waitFor(ds.deleteBranch("dev", kCrm));
  EXPECT_EQ(argumentsOf("delete_branch").dump(), R"({"branch":"dev","namespace":["crm"]})");
  EXPECT_EQ(waitFor(ds.listBranches(kCrm)).size(), 1u);
}

// Answers the service might give that the operation does not accept, or
// accepts with its own reading.
TEST_F(DatasetsClientTest, AnswersOfOtherKinds) {
  auto& ds = datasets();
  auto json = [](const char* text) -> ContentPtr { return std::make_shared<JsonContent>(Json::parse(text)); };
  // The data part stays empty, since the cases using this put what matters into the headers.
  auto binary = [](Json headers) -> ContentPtr { return std::make_shared<BinaryContent>(QByteArray(), std::move(headers)); };
  const ContentPtr emptyContent = std::make_shared<EmptyContent>();

  // One row of the table below: the tool to replace, its fixed answer, the operation to run and
  // the expected message. `run` gives a future without a value so that operations with different
  // results fit one type; checks on a value sit inside its continuation.
  struct Case {
    const char* tool;
    ContentPtr answer;
    std::function<async::Future<void>(DatasetsClient&)> run;
    std::string error;  // empty: succeeds
  };
  // Drops the value of a successful result. A failure skips the continuation and passes through,
  // so the expected error still reaches the loop.
  auto ignore = [](auto future) { return future.then([](const auto&) {}); };
  // The cases mark how far each reader bends. A fractional count is cut, but a count given as text
  // is refused, and so is a fractional `rows_affected`. Operations without a result, such as
  // dropping a table, accept unrelated JSON, while closing a query and adding columns do not.
  const std::vector<Case> cases = {
      {"count", json(R"({"count":41.9})"), [&](DatasetsClient& d) {
         // The fraction is cut off, not rounded: 41.9 becomes 41.
         return d.count("t").then([](std::int64_t n) { EXPECT_EQ(n, 41); });
       }, ""},
      {"count", json("{}"), [&](DatasetsClient& d) { return ignore(d.count("t")); },
       "unexpected return type from datasets.count call"},
      {"count", json(R"({"count":"3"})"), [&](DatasetsClient& d) { return ignore(d.count("t")); },
       "unexpected return type from datasets.count call"},
      {"inspect", json("{}"), [&](DatasetsClient& d) { return ignore(d.inspect("t")); },
       "unexpected return type from datasets.inspect call: JsonContent"},
      {"inspect", emptyContent, [&](DatasetsClient& d) { return ignore(d.inspect("t")); },
       "unexpected return type from datasets.inspect call: EmptyContent"},
      {"list_tables", json("{}"), [&](DatasetsClient& d) {
         // A JSON answer without the `tables` key reads as no tables, while an answer that is not
         // JSON is refused in a case below.
         return d.listTables().then([](const std::vector<std::string>& names) { EXPECT_TRUE(names.empty()); });
       }, ""},
      {"list_tables", json(R"({"tables":[1,"a"]})"), [&](DatasetsClient& d) {
         return d.listTables().then([](const std::vector<std::string>& names) {
           // Names that are not text are converted, so the number 1 becomes `"1"` and does not
           // fail the list.
           EXPECT_EQ(names, (std::vector<std::string>{"1", "a"}));
         });
       }, ""},
      {"list_tables", emptyContent, [&](DatasetsClient& d) { return ignore(d.listTables()); },
       "unexpected return type from datasets.list_tables call"},
      {"execute_sql", binary({{"kind", "query"}, {"query_id", ""}}),
       [&](DatasetsClient& d) { return ignore(d.executeSql("q")); }, "unexpected return type from datasets.execute_sql call"},
      {"execute_sql", json(R"({"kind":"statement","rows_affected":2.5})"),
       [&](DatasetsClient& d) { return ignore(d.executeSql("q")); }, "unexpected return type from datasets.execute_sql call"},
      {"execute_sql", json(R"({"kind":"statement","rows_affected":-1})"), [&](DatasetsClient& d) {
         return d.executeSql("q").then([](const DatasetSqlExecution& e) {
           // A negative whole number passes through unchanged, so callers must not take the count
           // to be zero or more.
           EXPECT_EQ(std::get<DatasetSqlStatement>(e).rowsAffected, -1);
         });
       }, ""},
      {"cancel_sql_query", json(R"({"status":"not_cancellable"})"),
       [&](DatasetsClient& d) { return ignore(d.cancelSqlQuery("q")); }, ""},
      {"cancel_sql_query", json(R"({"status":"done"})"), [&](DatasetsClient& d) { return ignore(d.cancelSqlQuery("q")); },
       "unexpected return type from datasets.cancel_sql_query call"},
      {"close_sql_query", json("{}"), [&](DatasetsClient& d) { return d.closeSqlQuery("q"); },
       "unexpected return type from datasets.close_sql_query call"},
      {"add_columns", json("{}"), [&](DatasetsClient& d) { return d.addColumnsWithSchema("t", ArrowSchema()); },
       "unexpected return type from datasets.add_columns call"},
      {"stats", std::make_shared<TextContent>("x"), [&](DatasetsClient& d) { return ignore(d.stats("t")); },
       "unexpected return type from datasets.stats call"},
      {"optimize", emptyContent, [&](DatasetsClient& d) { return ignore(d.optimize("t")); },
       "unexpected return type from datasets.optimize call"},
      {"list_indexes", json(R"({"indexes":{}})"), [&](DatasetsClient& d) { return ignore(d.listIndexes("t")); },
       "unexpected return type from datasets.list_indexes call"},
      {"list_versions", json(R"({"versions":[{"version":1,"timestamp":"2024-01-01T00:00:00Z"}]})"),
       [&](DatasetsClient& d) { return ignore(d.listVersions("t")); }, "unexpected return type from datasets.list_versions call"},
      {"list_versions", json(R"({"versions":[{"version":1,"timestamp":"x","metadata_json":"[]"}]})"),
       [&](DatasetsClient& d) { return ignore(d.listVersions("t")); }, "unexpected return type from datasets.list_versions call"},
      {"list_branches", json(R"({"branches":null})"), [&](DatasetsClient& d) { return ignore(d.listBranches()); },
       "unexpected return type from datasets.list_branches call"},
      {"drop_table", json(R"({"anything":1})"), [&](DatasetsClient& d) { return d.dropTable("t"); }, ""},
      {"restore", std::make_shared<ErrorContent>("version gone", 404), [&](DatasetsClient& d) { return d.restore("t", 9); },
       "version gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " answered " + c.answer->toString());
    // Replaces the tool before the operation runs. Several cases share a tool, so each iteration
    // has to install its own answer.
    answer(c.tool, c.answer);
    const auto done = c.run(ds);
    if (c.error.empty()) {
      EXPECT_NO_THROW(waitFor(done));
    } else {
      const auto error = roomErrorOf(done);
      EXPECT_EQ(error.message(), c.error);
      // None of the failing cases yields a code, not even the one whose error answer was built
      // with 404; only its message comes through.
      EXPECT_FALSE(error.code());
    }
  }
}

TEST_F(DatasetsClientTest, MalformedRecordsAndWrongShapes) {
  auto& ds = datasets();
  answer("list_versions", std::make_shared<JsonContent>(Json::parse(
                              R"({"versions":[{"version":1,"timestamp":"soon","metadata_json":"{}"}]})")));
  const auto versions = ds.listVersions("t");
  pumpUntil([&] { return versions.isDone(); });
  // The entry has the expected shape, but `soon` is not a time, so parsing fails with a format
  // error and not with the room error used for wrong shapes. The test pumps until the future is
  // done and looks at the stored error to tell the two types apart.
  EXPECT_TRUE(errorAs<FormatError>(versions.error()));

  // The index entry lacks its `type`, which the record reader requires, so this also ends in a
  // format error.
  answer("list_indexes", std::make_shared<JsonContent>(Json::parse(R"({"indexes":[{"name":"i","columns":[]}]})")));
  const auto indexes = ds.listIndexes("t");
  pumpUntil([&] { return indexes.isDone(); });
  EXPECT_TRUE(errorAs<FormatError>(indexes.error()));

  // A streamed answer to a single call.
  HostedTool streaming;
  // Opens a streamed response and returns no content, so the client meets a stream where it
  // expects one single answer.
  streaming.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
    call.respondOpen();
    return std::nullopt;
  };
  host.addTool("dataset", "count", streaming);
  EXPECT_EQ(roomErrorOf(ds.count("t")).message(), "unexpected return type from datasets.count call");

  // Values without a form fail before anything is sent.
  const auto calls = host.calls().size();
  ArrowMapBuilder object;
  // A plain object could be meant as a struct or as JSON, so the literal writer refuses it and
  // names the two wrappers to choose from.
  object.set("k", 1);
  EXPECT_EQ(roomErrorOf(ds.count("people", DatasetWhere::equals({{"m", object.build()}}))).message(),
            "dataset object values must use DatasetStruct or DatasetJson");
  EXPECT_EQ(roomErrorOf(ds.updateColumnMetadata("people", "id", DatasetValues{{"m", object.build()}})).message(),
            "dataset object values must use DatasetStruct or DatasetJson");
  // A search reports the same problem through its stream, not by throwing when it is called.
  EXPECT_EQ(errorOf(ds.search("people", {.where = DatasetWhere::equals({{"m", object.build()}})})),
            "dataset object values must use DatasetStruct or DatasetJson");
  // The number of calls is the one taken before the three attempts, which shows that none of them
  // reached the host.
  EXPECT_EQ(host.calls().size(), calls);
}

}  // namespace
}  // namespace tandrel::testing
