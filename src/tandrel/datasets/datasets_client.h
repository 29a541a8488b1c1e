#pragma once

// The room's dataset service client (toolkit "dataset"): tables grouped in
// namespaces, kept per branch and version, searched, counted, inspected,
// queried with SQL, watched, altered, indexed, optimized, branched, imported
// from and exported to room storage. Its only state is the room client;
// constructing it opens nothing, sends nothing and cannot fail. Created by
// the room client's constructor, between the queues and the memory client.
//
// Every operation is one invocation of one tool (named below), with its
// argument map's optional keys always present (null when unset); see
// datasets_streams.h for the call frames and the streamed protocols, and
// datasets_records.h for the records. Failures:
// - error content from the service: RoomServerException with its text;
// - a result of another kind than the operation accepts: RoomServerException
//   "unexpected return type from datasets.<tool> call" (inspect appends ": "
//   and the kind received, for example "JsonContent");
// - a malformed record inside an accepted result: FormatError;
// - a filter or metadata value that is a map with text keys:
//   RoomServerException "dataset object values must use DatasetStruct or
//   DatasetJson", before anything is sent;
// - the room client's own failures, unchanged.
// Operations marked "answer ignored" accept any single result but error
// content. Nothing is retried. Calls share no state and may overlap.
//
// Streams (searchStream, readSqlQuery, sqlStream, watchTable) send nothing
// until listened to, accept one listener and end after an error; cancelling
// the subscription ends the call.

#include "arrow/record_batch.h"
#include "async/future.h"
#include "async/stream.h"
#include "tandrel/datasets/dataset_where_clause.h"
#include "tandrel/datasets/datasets_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

// Where a table lives: its namespace and branch (none: the service's
// default namespace and "main").
struct DatasetBranchRef {
  DatasetNamespace namespacePath;
  std::optional<std::string> branch;
};

// A table's namespace, branch and version (none: the latest).
struct DatasetVersionRef {
  DatasetNamespace namespacePath;
  std::optional<std::string> branch;
  std::optional<std::int64_t> version;
};

// What a search reads.
struct DatasetSearch {
  DatasetNamespace namespacePath;
  DatasetWhere where;
  // The rows skipped before the first one read, and the most read; none
  // reads from the first row, and every row.
  std::optional<std::int64_t> offset;
  std::optional<std::int64_t> limit;
  // Column names; none reads every column.
  std::optional<std::vector<std::string>> select;
  std::optional<std::string> branch;
  std::optional<std::int64_t> version;
};

class DatasetsClient final {
public:
  explicit DatasetsClient(RoomConnection& room);
  DatasetsClient(const DatasetsClient&) = delete;
  DatasetsClient& operator=(const DatasetsClient&) = delete;

  [[nodiscard]] RoomConnection& room() const { return room_; }

  // ---- Reading rows

  // "search", streamed: one batch per "data" chunk.
  [[nodiscard]] async::Stream<ArrowRecordBatch> searchStream(std::string table, DatasetSearch search = {});
  // Every batch of searchStream, in order.
  [[nodiscard]] async::Task<std::vector<ArrowRecordBatch>> search(std::string table, DatasetSearch search = {});
  // The batches as one table (the empty schema for none).
  [[nodiscard]] async::Task<ArrowTable> searchTable(std::string table, DatasetSearch search = {});
  // "count": the number "count" of the JSON answer, its fraction dropped.
  [[nodiscard]] async::Task<std::int64_t> count(std::string table, DatasetWhere where = {},
                                                DatasetVersionRef at = {});
  // "inspect": the schema of the answer's schema-only IPC stream.
  [[nodiscard]] async::Task<ArrowSchema> inspect(std::string table, DatasetVersionRef at = {});
  // "list_tables": the text form of every element of "tables" (none: empty).
  [[nodiscard]] async::Task<std::vector<std::string>> listTables(DatasetBranchRef at = {});

  // ---- SQL. A query's rows are read with readSqlQuery and the query is
  // released with closeSqlQuery once the reader is done with it.

  // "execute_sql" with an empty BinaryContent whose headers are the query.
  [[nodiscard]] async::Task<DatasetSqlExecution> executeSql(std::string query, std::vector<TableRef> tables = {},
                                                            DatasetBranchRef at = {});
  // "read_sql_query", streamed.
  [[nodiscard]] async::Stream<ArrowRecordBatch> readSqlQuery(std::string queryId);
  // "cancel_sql_query": any of its three statuses is a success.
  [[nodiscard]] async::Task<DatasetSqlCancelResult> cancelSqlQuery(std::string queryId);
  // "close_sql_query": answered with empty content.
  [[nodiscard]] async::Task<void> closeSqlQuery(std::string queryId);
  // executeSql, then the query's rows; the query is closed before the
  // stream ends, however it ends. A statement fails the stream with
  // "SQL statement did not return rows; rows_affected=<n>".
  [[nodiscard]] async::Stream<ArrowRecordBatch> sqlStream(std::string query, std::vector<TableRef> tables = {},
                                                          DatasetBranchRef at = {});
  [[nodiscard]] async::Task<std::vector<ArrowRecordBatch>> sql(std::string query, std::vector<TableRef> tables = {},
                                                              DatasetBranchRef at = {});
  [[nodiscard]] async::Task<ArrowTable> sqlTable(std::string query, std::vector<TableRef> tables = {},
                                                 DatasetBranchRef at = {});

  // ---- Watching

  // "watch_table" on the main branch, asking the service to poll every
  // 0.5 s: the snapshot (phase initial, ended by "ready"), then the changes.
  [[nodiscard]] async::Stream<DatasetTableWatchEvent> watchTable(std::string table, DatasetNamespace namespacePath = {});

  // ---- Tables and columns

  // "create_table", streamed, without rows; completes when the service
  // closes the call.
  [[nodiscard]] async::Task<void> createTableWithSchema(std::string name, ArrowSchema schema, DatasetBranchRef at = {},
                                                        CreateMode mode = CreateMode::create);
  [[nodiscard]] async::Task<void> createTableWithArrowSchema(std::string name, ArrowSchema schema,
                                                             DatasetBranchRef at = {},
                                                             CreateMode mode = CreateMode::create);
  // "add_columns": the new columns' schema-only IPC stream; empty content.
  [[nodiscard]] async::Task<void> addColumnsWithSchema(std::string table, ArrowSchema schema,
                                                       DatasetBranchRef at = {});
  // "update_column_metadata", answer ignored.
  [[nodiscard]] async::Task<void> updateColumnMetadata(std::string table, std::string column,
                                                       std::optional<DatasetValues> metadata,
                                                       DatasetBranchRef at = {});
  // "drop_columns", answer ignored.
  [[nodiscard]] async::Task<void> dropColumns(std::string table, std::vector<std::string> columns,
                                              DatasetBranchRef at = {});
  // "drop_table" (a missing table is an error), answer ignored.
  [[nodiscard]] async::Task<void> dropTable(std::string name, DatasetBranchRef at = {});
  // "rename_table", answer ignored.
  [[nodiscard]] async::Task<void> renameTable(std::string name, std::string newName, DatasetBranchRef at = {});
  // "stats".
  [[nodiscard]] async::Task<DatasetTableStats> stats(std::string table, DatasetVersionRef at = {});
  // "optimize".
  [[nodiscard]] async::Task<DatasetOptimizeResult> optimize(std::string table, DatasetOptimizeConfig config = {},
                                                            DatasetBranchRef at = {});
  // "import_storage" from a room storage path; `on` is a merge's key column,
  // `sheet` an Excel file's sheet. Answer ignored.
  [[nodiscard]] async::Task<void> importFromStorage(std::string table, std::string path, DatasetImportMode mode,
                                                    DatasetStorageFormat format, std::optional<std::string> on = {},
                                                    std::optional<std::string> sheet = {}, DatasetBranchRef at = {});
  // "export_storage" to a room storage path. Answer ignored.
  [[nodiscard]] async::Task<void> exportToStorage(std::string table, std::string path, DatasetStorageFormat format,
                                                  DatasetVersionRef at = {});

  // ---- Indexes, versions and branches

  // "create_index", answer ignored.
  [[nodiscard]] async::Task<void> createIndex(std::string table, DatasetIndexConfig config, DatasetBranchRef at = {});
  // "drop_index", answer ignored.
  [[nodiscard]] async::Task<void> dropIndex(std::string table, std::string name, DatasetBranchRef at = {});
  // "list_indexes".
  [[nodiscard]] async::Task<std::vector<TableIndex>> listIndexes(std::string table, DatasetVersionRef at = {});
  // "list_versions"; an entry that is not an object or whose "metadata_json"
  // is not a text holding a JSON object fails the whole list with the
  // unexpected-return-type error.
  [[nodiscard]] async::Task<std::vector<TableVersion>> listVersions(std::string table, DatasetBranchRef at = {});
  // "restore", answer ignored.
  [[nodiscard]] async::Task<void> restore(std::string table, std::int64_t version, DatasetBranchRef at = {});
  // "create_branch" from `fromBranch` (none: the service's default), answer
  // ignored.
  [[nodiscard]] async::Task<void> createBranch(std::string branch, std::optional<std::string> fromBranch = {},
                                               DatasetNamespace namespacePath = {});
  // "delete_branch", answer ignored.
  [[nodiscard]] async::Task<void> deleteBranch(std::string branch, DatasetNamespace namespacePath = {});
  // "list_branches".
  [[nodiscard]] async::Task<std::vector<TableBranch>> listBranches(DatasetNamespace namespacePath = {});

private:
  // A JSON call whose single answer is not looked at.
  [[nodiscard]] async::Task<void> invokeIgnoringAnswer(std::string tool, Json arguments);

  RoomConnection& room_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel
