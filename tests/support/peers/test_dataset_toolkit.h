#pragma once

// The room's "dataset" toolkit for tests: an in-memory dataset service on a
// RoomToolHost. Tables live per namespace, branch and name; rows go out as
// Arrow IPC streams written by our writer, or exactly as given for tables
// put as streams (written, say, by apache-arrow).
//
// What it speaks, and what it checks:
// - JSON tools answer JSON, binary or empty content as the dataset service
//   does; failures are error content ("table not found: t", ...).
// - Streamed reads ("search", "read_sql_query", "watch_table") answer the
//   start chunk with "open" and each {"kind": "pull"} with one "data" chunk
//   (`batchRows` rows each), closing the call on a pull when nothing is left.
//   A watch sends the snapshot (phase "initial"), {"kind": "ready"}, then a
//   change for each insertRows / deleteRows. More than one pull outstanding is
//   recorded (`maxOutstandingPulls`).
// - "create_table" answers the start chunk with "open" and a pull, appends
//   each "data" batch and pulls again, and creates the table when the request
//   side closes, then closes the call.
// - Filters are read in the client's literal form: terms `column = <JSON
//   value>` joined by " AND " ({"binary": …} for bytes; a JSON text compared
//   with the ISO text of timestamps), or an SQL text literal in single quotes
//   (a quote doubled inside); column names in any case, blanks around "=".
//   Other filter texts are refused.
// - "search" honours "offset" and "limit" after the filter.
// - SQL: "select <columns or *> from <table> [where <filter>] [limit <n>]"
//   gives a query, "delete from <table> [where <filter>]" a statement, over
//   any line breaks. Names are bare or double-quoted (a quote doubled
//   inside); a column may be the constant `<integer> AS <name>`; "select c
//   from t where c is not null group by c order by min(o)" lists the
//   distinct values of c in the order of their least o. The table
//   is a TableRef's alias or name (its version reads that version's rows),
//   else a table of the request's namespace. "select *" over a generated
//   table makes its batches as they are pulled, once: later queries send the
//   same bytes again.
// - Dropping a table ends its watches with the error "table not found: t".
// - Branches: a table put on a branch other than main makes that branch.
// - Storage: "export_storage" writes a table under its path as one Arrow
//   stream ("arrow", "auto") or as CSV / TSV text with a header line;
//   "import_storage" reads such a file back ("create", "replace", or "merge"
//   on a key column): an Arrow stream, or CSV / TSV whose columns are int64,
//   float64 or utf8 by what every value reads as ("auto" goes by the
//   extension). Other formats are refused as the service refuses them
//   ("unsupported format parquet"). The files are the toolkit's own, or a
//   storage toolkit's once `useStorage` names one, so that an import reads
//   what an upload stored.
// Tests replace single tools with their own through the host for malformed
// answers.

#include "arrow/record_batch.h"
#include "arrow/values.h"
#include "core/json.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_storage_toolkit.h"

#include <QByteArray>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandrel::testing {

using TestRows = std::vector<std::vector<ArrowValue>>;  // one value per schema field

struct TestDatasetVersion {
  std::int64_t version = 0;
  std::string timestamp;
  Json metadata = Json::object();
  ArrowSchema schema;
  // The version's rows, in order: pieces shared with the versions before
  // it, so that appending rows to a large table does not copy it.
  std::vector<std::shared_ptr<const TestRows>> rowPieces;
  [[nodiscard]] TestRows rows() const;
};

// Row `index` of a generated table, one value per schema field.
using TestRowGenerator = std::function<std::vector<ArrowValue>(std::int64_t index)>;

// The batches of "select *" over a generated table made so far, in order,
// at `batchRows` rows each: a later query sends them again instead of making
// them anew, as a service serves stored columns without building them.
struct TestGeneratedBatches {
  int batchRows = 0;
  std::vector<QByteArray> batches;
};

struct TestDatasetTable {
  ArrowSchema schema;
  TestRows rows;
  // A generated table's rows are made when they are read (`rows` stays
  // empty): a search without filter makes only the rows it sends.
  std::int64_t generatedRows = 0;
  TestRowGenerator generate;
  std::shared_ptr<TestGeneratedBatches> generatedBatches;
  // A search of this table sends at most this many data chunks and then
  // leaves the read open, as a slow service would (a view still loading).
  std::optional<int> searchChunkLimit;
  // Batches served as they are (when reading everything), and the schema
  // stream served by "inspect".
  std::optional<std::vector<QByteArray>> verbatimBatches;
  std::optional<QByteArray> verbatimSchema;
  std::vector<Json> indexes;
  std::vector<TestDatasetVersion> versions;
  // The last version's pieces and how many rows they hold: an append after
  // it adds a piece instead of copying every row.
  std::vector<std::shared_ptr<const TestRows>> rowPieces;
  std::size_t piecedRows = 0;
};

class TestDatasetToolkit final {
public:
  explicit TestDatasetToolkit(RoomToolHost& host);
  ~TestDatasetToolkit();
  TestDatasetToolkit(const TestDatasetToolkit&) = delete;
  TestDatasetToolkit& operator=(const TestDatasetToolkit&) = delete;

  // Namespaces are lists of names (empty: the default one); branches are
  // "main" unless named.
  void putTable(const std::string& name, ArrowSchema schema, TestRows rows,
                const std::vector<std::string>& namespacePath = {}, const std::string& branch = "main");
  // A table of `rowCount` rows made by `generate` when read, for tables too
  // big to hold as values (a million rows of twenty columns).
  void putGeneratedTable(const std::string& name, ArrowSchema schema, std::int64_t rowCount,
                         TestRowGenerator generate);
  // A table whose batches are the given IPC streams, served unchanged.
  void putTableStreams(const std::string& name, const QByteArray& schemaStream, std::vector<QByteArray> batchStreams,
                       const std::vector<std::string>& namespacePath = {});
  [[nodiscard]] TestDatasetTable* table(const std::string& name, const std::vector<std::string>& namespacePath = {},
                                        const std::string& branch = "main");
  [[nodiscard]] std::vector<std::string> tableNames(const std::vector<std::string>& namespacePath = {},
                                                    const std::string& branch = "main") const;

  // Changes that watchers see as deltas.
  void insertRows(const std::string& name, TestRows rows, const std::vector<std::string>& namespacePath = {});
  // Replaces the rows whose `keyColumn` equals that of a given row; watchers
  // get the given rows as one change of type "update".
  void updateRows(const std::string& name, const std::string& keyColumn, TestRows rows,
                  const std::vector<std::string>& namespacePath = {});
  // Removes the rows whose `column` holds the text `value`; watchers get a
  // "delete" event with the predicate column = 'value'.
  void deleteRows(const std::string& name, const std::string& column, const std::string& value,
                  const std::vector<std::string>& namespacePath = {});

  void setBatchRows(int rows) { batchRows_ = rows; }
  // Reads ("search", "read_sql_query") started from now on send their first
  // `chunks` data chunks and then hold every pull until `releaseReads`, so a
  // test acts in the middle of a stream on purpose, at any speed.
  void holdReadsAfter(int chunks) { holdAfter_ = chunks; }
  // Answers the pulls held so far and holds no more.
  void releaseReads();
  // Calls of the JSON tool `tool` from now on wait unanswered until
  // `releaseAnswers(tool)`, which answers them in order (as they would have
  // been answered then) and holds no more; a test acts while a request runs.
  void holdAnswers(const std::string& tool);
  void releaseAnswers(const std::string& tool);
  [[nodiscard]] std::size_t heldAnswers(const std::string& tool) const;
  // Reads started from now on are not held; those held stay held.
  void holdNoNewReads() { holdAfter_.reset(); }
  // Reads holding a pull at the hold.
  [[nodiscard]] int heldReads() const;
  [[nodiscard]] int maxOutstandingPulls() const { return maxOutstandingPulls_; }
  // Pulls received by streamed reads, over all calls.
  [[nodiscard]] int pullsReceived() const { return pullsReceived_; }
  // Time spent answering pulls (making, packing and sending the chunks), over
  // all calls: the service's share of a read, told from the client's.
  [[nodiscard]] std::chrono::nanoseconds pullTime() const { return pullTime_; }
  // The start requests of every "search" call, in order.
  [[nodiscard]] const std::vector<Json>& searches() const { return searches_; }
  // The arguments of every "execute_sql" call ("query", "tables", ...), in order.
  [[nodiscard]] const std::vector<Json>& sqlRequests() const { return sqlRequests_; }
  [[nodiscard]] const std::vector<std::string>& closedQueries() const { return closedQueries_; }
  [[nodiscard]] const std::vector<std::string>& cancelledQueries() const { return cancelledQueries_; }
  [[nodiscard]] std::size_t openWatches() const;
  // Open watches still sending the table as it stood when they started.
  [[nodiscard]] std::size_t watchesInSnapshot() const;
  // Files written by "export_storage" while no storage toolkit is used.
  [[nodiscard]] const std::map<std::string, QByteArray>& storage() const { return storage_; }
  // Import from and export to these files (a TestStorageToolkit's `files`,
  // which must outlive this toolkit) from now on.
  void useStorage(std::map<std::string, StoredFile>& files) { storageFiles_ = &files; }

private:
  struct ServedStream;
  struct HeldAnswer {
    std::string tool;
    HostedToolCallPtr call;
    std::function<ContentPtr(HostedToolCall& call)> answer;
  };
  struct Query {
    std::string table;
    std::vector<QByteArray> batches;
    // For "select *" over a generated table: the batches made as they are
    // pulled, none once the table's rows are all sent.
    std::function<std::optional<QByteArray>()> generated;
  };
  using TableKey = std::tuple<std::string, std::string, std::string>;  // namespace, branch, name

  void installTools();
  void addJsonTool(const std::string& tool, std::function<ContentPtr(const Json& arguments)> answer);
  void addStreamedTool(const std::string& tool);
  ContentPtr onStreamChunk(HostedToolCall& call, const ContentPtr& chunk);
  ContentPtr onCreateTableChunk(HostedToolCall& call, const ContentPtr& chunk);
  void startRead(HostedToolCall& call, const Json& start);

  [[nodiscard]] static TableKey keyOf(const Json& namespaceValue, const Json& branchValue, const std::string& name);
  [[nodiscard]] TestDatasetTable* find(const TableKey& key);
  [[nodiscard]] TestDatasetTable& require(const TableKey& key);
  // A new version of the table's rows; `appended`: the change only added
  // these rows at the end.
  void addVersion(TestDatasetTable& table, const TestRows* appended = nullptr);
  [[nodiscard]] std::vector<QByteArray> batchesOf(const ArrowSchema& schema, const TestRows& rows) const;
  void notifyWatchers(const TableKey& key, ContentPtr chunk);
  void notifyWatchersOfInsert(const TableKey& key, const ArrowSchema& schema, const TestRows& rows);

  RoomToolHost& host_;
  std::map<TableKey, TestDatasetTable> tables_;
  std::map<std::string, std::vector<Json>> branches_;  // namespace → created branches
  std::map<std::string, std::shared_ptr<ServedStream>> streams_;  // by tool call id
  std::map<std::string, Query> queries_;
  std::map<std::string, QByteArray> storage_;
  std::map<std::string, StoredFile>* storageFiles_ = nullptr;
  std::vector<Json> searches_;
  std::vector<Json> sqlRequests_;
  std::vector<std::string> closedQueries_;
  std::vector<std::string> cancelledQueries_;
  int batchRows_ = 2;
  std::optional<int> holdAfter_;
  std::set<std::string> heldTools_;
  std::vector<HeldAnswer> heldAnswers_;
  // The call a JSON tool is answering, while it answers.
  HostedToolCall* answering_ = nullptr;
  int maxOutstandingPulls_ = 0;
  int pullsReceived_ = 0;
  std::chrono::nanoseconds pullTime_{0};
  int nextQuery_ = 1;
};

}  // namespace tandrel::testing
