/*
 * Sends dataset requests to the room's service and turns the answers into typed results. Most
 * calls build a JSON argument object with args(), await one answer and check its kind and shape;
 * an answer of the wrong shape fails with the error from unexpectedDatasetReturn. Row reads run as
 * streams of Arrow batches, and the list and table variants collect those same streams. sqlStream
 * chains three calls: execute the query, read its batches by query id, then close it. Because a
 * stream can outlive the client, runSqlStream checks a weak handle from lifetime_ before it uses
 * the client pointer.
 */
#include "tandrel/datasets/datasets_client.h"

#include "core/errors.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/datasets/datasets_streams.h"
#include "tandrel/room/room_connection.h"

#include <cmath>
#include <utility>

namespace tandrel {

namespace {

// The argument maps keep the service's key order; every optional key is
// written, null when unset.
Json args(std::initializer_list<std::pair<const char*, Json>> entries) {
  // Entries of an initializer list are const, so each value is copied into the object even when
  // the caller moved it in.
  Json object = Json::object();
  for (const auto& [key, value] : entries) object[key] = value;
  return object;
}

// The value, or null when unset.
template <class T>
Json nullable(const std::optional<T>& value) {
  // A set but empty list is written as [], so it stays distinct from an unset one, which is null.
  return toJsonValue(value);
}

// Used for the error text of inspect, which names the kind of answer that came instead of a binary
// one.
const char* contentTypeName(const Content& content) {
  switch (content.kind()) {
    case ContentKind::binary: return "BinaryContent";
    case ContentKind::link: return "LinkContent";
    case ContentKind::file: return "FileContent";
    case ContentKind::text: return "TextContent";
    case ContentKind::error: return "ErrorContent";
    case ContentKind::json: return "JsonContent";
    case ContentKind::empty: return "EmptyContent";
    case ContentKind::control: return "ControlContent";
  }
  return "Content";
}

// The JSON object of a JSON answer, or the unexpected-return-type error.
const Json& jsonAnswer(const ContentPtr& content, const std::string& tool) {
  // The returned reference points into the content, so the caller has to hold its ContentPtr for
  // as long as it uses the JSON.
  const auto* json = contentAs<JsonContent>(content);
  if (!json) throw unexpectedDatasetReturn(tool);
  return json->json();
}

// The list under `key` of a JSON answer, or the unexpected-return-type error.
const Json& listAnswer(const ContentPtr& content, const std::string& tool, std::string_view key) {
  // A missing or null list is an error here, whereas listTables reads a missing one as empty.
  const auto list = json::field(jsonAnswer(content, tool), key);
  if (!list.isPresent() || !list.value->is_array()) throw unexpectedDatasetReturn(tool);
  return *list.value;
}

// Records of a list answer; an entry that is not an object is a format error.
template <class T>
std::vector<T> recordsOf(const Json& list, std::string_view key) {
  std::vector<T> records;
  records.reserve(list.size());
  for (const Json& entry : list) {
    // Fails the whole call and skips nothing. The error is a FormatError, while RecordReader's
    // lists throw TypeError for the same case.
    if (!entry.is_object()) throw FormatError("an entry of '" + std::string(key) + "' is not an object");
    records.push_back(T::fromJson(entry));
  }
  return records;
}

// The text check comes first, then the exact, case-sensitive match against the three accepted
// words.
bool isCancelStatus(const Json& status) {
  return status.is_string() && (status == "cancelled" || status == "cancelling" || status == "not_cancellable");
}

// A number as an integer with its fraction dropped; none when out of range.
std::optional<std::int64_t> truncatedCount(const Json& value) {
  if (value.is_number_integer()) {
    // Unsigned numbers also count as integers, so one above 9223372036854775807 has to be caught
    // before it is read as signed.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return value.get<std::int64_t>();
  }
  const double truncated = std::trunc(value.get<double>());
  // Both bounds are 2^63 as a double. -2^63 is a valid 64-bit value, so the lower test is strict,
  // but +2^63 is one too many, so the upper test includes it. 12.9 gives 12 and -0.5 gives 0;
  // infinities and NaN give none.
  if (!std::isfinite(truncated) || truncated < -9.2233720368547758e18 || truncated >= 9.2233720368547758e18) {
    return std::nullopt;
  }
  return std::int64_t(truncated);
}

// Takes the stream by value so that the coroutine frame owns it while toList() is pending;
// search() and sql() return before the batches have arrived.
async::Task<std::vector<ArrowRecordBatch>> collect(async::Stream<ArrowRecordBatch> stream) {
  co_return co_await stream.toList();
}

async::Task<ArrowTable> collectTable(async::Stream<ArrowRecordBatch> stream) {
  co_return tableFromBatches(co_await stream.toList());
}

// State of one sqlStream: its output and the read it forwards.
struct SqlStreamState {
  async::StreamController<ArrowRecordBatch> out;
  Subscription read;
  // Completed by whichever comes first of the read's error, its end or a cancellation;
  // runSqlStream waits on it before closing the query.
  async::Completer<void> readDone;
  // The read's error, held back until the query has been closed and then passed to the output.
  std::exception_ptr readFailure;
  // Set once the listener has cancelled; from then on neither batches nor errors reach the output.
  bool cancelled = false;
};

}  // namespace

DatasetsClient::DatasetsClient(RoomConnection& room) : room_(room) {}

// ---- Reading rows

async::Stream<ArrowRecordBatch> DatasetsClient::searchStream(std::string table, DatasetSearch search) {
  // Encoding the filter can throw, for example on a decimal value. The error is delivered through
  // the returned stream, so callers handle it in the same place as a failed read.
  Json where;
  try {
    where = datasetWhereClause(search.where);
  } catch (...) {
    return failedStream<ArrowRecordBatch>(std::current_exception());
  }
  // This message opens the stream. The text, vector and text_columns keys are always null, as
  // DatasetSearch values are not used for them here.
  Json start = args({
      {"kind", "start"},
      {"table", table},
      {"text", nullptr},
      {"vector", nullptr},
      {"text_columns", nullptr},
      {"where", std::move(where)},
      {"offset", nullable(search.offset)},
      {"limit", nullable(search.limit)},
      {"select", nullable(search.select)},
      {"namespace", nullable(search.namespacePath)},
      {"branch", nullable(search.branch)},
      {"version", nullable(search.version)},
  });
  // The weak handle goes along because the returned stream may still be in use after this client
  // is gone.
  return streamDatasetBatches(room_, lifetime_.weak(), "search", std::move(start));
}

// Not a coroutine itself: it builds the stream and hands it to collect(), so a filter that cannot
// be encoded fails the task and does not throw from this call.
async::Task<std::vector<ArrowRecordBatch>> DatasetsClient::search(std::string table, DatasetSearch search) {
  return collect(searchStream(std::move(table), std::move(search)));
}

async::Task<ArrowTable> DatasetsClient::searchTable(std::string table, DatasetSearch search) {
  return collectTable(searchStream(std::move(table), std::move(search)));
}

async::Task<std::int64_t> DatasetsClient::count(std::string table, DatasetWhere where, DatasetVersionRef at) {
  // Runs inside the coroutine, so a filter value without a form fails the task before any request
  // is sent.
  Json arguments = args({
      {"table", table},
      {"text", nullptr},
      {"vector", nullptr},
      {"text_columns", nullptr},
      {"where", datasetWhereClause(where)},
      {"namespace", nullable(at.namespacePath)},
      {"branch", nullable(at.branch)},
      {"version", nullable(at.version)},
  });
  const ContentPtr answer = co_await invokeDatasetJson(room_, "count", std::move(arguments));
  const auto count = json::field(jsonAnswer(answer, "count"), "count");
  // Any JSON number is accepted, so 3.0 counts as 3; one outside the signed 64-bit range is
  // treated like a wrong answer.
  if (!count.isPresent() || !count.value->is_number()) throw unexpectedDatasetReturn("count");
  const auto value = truncatedCount(*count.value);
  if (!value) throw unexpectedDatasetReturn("count");
  co_return *value;
}

async::Task<ArrowSchema> DatasetsClient::inspect(std::string table, DatasetVersionRef at) {
  Json arguments = args({
      {"table", table},
      {"namespace", nullable(at.namespacePath)},
      {"branch", nullable(at.branch)},
      {"version", nullable(at.version)},
  });
  const ContentPtr answer = co_await invokeDatasetJson(room_, "inspect", std::move(arguments));
  // The answer has to be binary, as its payload is the table's schema in Arrow IPC form. For
  // another kind the usual error text is extended with the kind's name, such as ": JsonContent".
  const auto* binary = contentAs<BinaryContent>(answer);
  if (!binary) {
    throw RoomServerException(unexpectedDatasetReturn("inspect").message() + ": " + contentTypeName(*answer));
  }
  co_return ArrowIpcSchema(binary->data()).schema();
}

async::Task<std::vector<std::string>> DatasetsClient::listTables(DatasetBranchRef at) {
  Json arguments = args({{"namespace", nullable(at.namespacePath)}, {"branch", nullable(at.branch)}});
  const ContentPtr answer = co_await invokeDatasetJson(room_, "list_tables", std::move(arguments));
  const auto tables = json::field(jsonAnswer(answer, "list_tables"), "tables");
  std::vector<std::string> names;
  // An answer without the key, or with null under it, means no tables; a value that is present but
  // not a list is an error.
  if (!tables.isPresent()) co_return names;
  if (!tables.value->is_array()) throw unexpectedDatasetReturn("list_tables");
  names.reserve(tables.value->size());
  // A name that is not text does not fail the call but is taken in its compact JSON form, so the
  // number 3 becomes "3".
  for (const Json& name : *tables.value) names.push_back(record::textForm(name));
  co_return names;
}

// ---- SQL

async::Task<DatasetSqlExecution> DatasetsClient::executeSql(std::string query, std::vector<TableRef> tables,
                                                            DatasetBranchRef at) {
  // Always written as a list, so a query without table references sends [] and not null.
  Json refs = Json::array();
  for (const auto& ref : tables) refs.push_back(ref.toJson());
  Json headers = args({
      {"query", query},
      {"tables", std::move(refs)},
      {"namespace", nullable(at.namespacePath)},
      {"branch", nullable(at.branch)},
  });
  // The query and its options travel in the headers; the binary payload itself stays empty.
  const ContentPtr answer = co_await invokeDatasetContent(
      room_, "execute_sql", std::make_shared<BinaryContent>(QByteArray(), std::move(headers)));
  // The kind of content tells the two outcomes apart: binary for a query that has rows to read,
  // JSON for a statement that only reports a row count. An answer that fails its branch's checks
  // falls through to the error at the end.
  if (const auto* binary = contentAs<BinaryContent>(answer)) {
    const auto kind = json::field(binary->headers(), "kind");
    const auto queryId = json::field(binary->headers(), "query_id");
    // An empty query id is refused, since the id is what the later read, cancel and close calls
    // name the query by.
    if (kind.isPresent() && *kind.value == "query" && queryId.isPresent() && queryId.value->is_string() &&
        !queryId.value->get_ref<const std::string&>().empty()) {
      co_return DatasetSqlQuery{.schema = ArrowIpcSchema(binary->data()).schema(),
                                .queryId = queryId.value->get<std::string>()};
    }
  } else if (const auto* object = contentAs<JsonContent>(answer)) {
    const auto kind = json::field(object->json(), "kind");
    const auto rows = json::field(object->json(), "rows_affected");
    // The count must be written as an integer and fit 64 signed bits; unlike in count(), 3.0 is
    // refused here.
    if (kind.isPresent() && *kind.value == "statement" && rows.isPresent() && rows.value->is_number_integer() &&
        !(rows.value->is_number_unsigned() && rows.value->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
      co_return DatasetSqlStatement{.rowsAffected = rows.value->get<std::int64_t>()};
    }
  }
  throw unexpectedDatasetReturn("execute_sql");
}

// Only reads the batches. The query is closed by a separate closeSqlQuery call, which sqlStream
// makes by itself but direct callers make on their own.
async::Stream<ArrowRecordBatch> DatasetsClient::readSqlQuery(std::string queryId) {
  return streamDatasetBatches(room_, lifetime_.weak(), "read_sql_query",
                              args({{"kind", "start"}, {"query_id", queryId}}));
}

async::Task<DatasetSqlCancelResult> DatasetsClient::cancelSqlQuery(std::string queryId) {
  Json arguments = args({{"query_id", queryId}});
  const ContentPtr answer = co_await invokeDatasetJson(room_, "cancel_sql_query", std::move(arguments));
  const auto status = json::field(jsonAnswer(answer, "cancel_sql_query"), "status");
  // The status is returned as text, so it is checked here against the known words; callers can
  // rely on getting one of those three.
  if (!status.isPresent() || !isCancelStatus(*status.value)) throw unexpectedDatasetReturn("cancel_sql_query");
  co_return DatasetSqlCancelResult{.status = status.value->get<std::string>()};
}

async::Task<void> DatasetsClient::closeSqlQuery(std::string queryId) {
  Json arguments = args({{"query_id", queryId}});
  const ContentPtr answer = co_await invokeDatasetJson(room_, "close_sql_query", std::move(arguments));
  // Requires an empty answer, which makes this stricter than the calls that go through
  // invokeIgnoringAnswer.
  if (!contentAs<EmptyContent>(answer)) throw unexpectedDatasetReturn("close_sql_query");
}

namespace {

// Drives one sqlStream from execution to close. Holding the state by shared_ptr keeps the output
// alive until the coroutine ends. The client is a raw pointer, so alive is tested before each use
// and again after each wait that could have outlasted it.
async::Task<void> runSqlStream(std::shared_ptr<SqlStreamState> state, DatasetsClient* client,
                               std::weak_ptr<char> alive, std::string query, std::vector<TableRef> tables,
                               DatasetBranchRef at) {
  // Called once on every path out, so the output is always closed. A failure is added before the
  // close, and dropped if the listener has already cancelled.
  auto finish = [&state](std::exception_ptr failure) {
    if (failure && !state->cancelled) state->out.addError(failure);
    state->out.close();
  };
  DatasetSqlExecution execution;
  try {
    if (alive.expired()) throw async::AbandonedError();
    execution = co_await client->executeSql(std::move(query), std::move(tables), std::move(at));
  } catch (...) {
    finish(std::current_exception());
    co_return;
  }
  if (const auto* statement = std::get_if<DatasetSqlStatement>(&execution)) {
    // The statement has already been executed at this point; the error only says that there are no
    // rows to stream, and gives the affected count so that it is not lost.
    finish(std::make_exception_ptr(RoomServerException("SQL statement did not return rows; rows_affected=" +
                                                       std::to_string(statement->rowsAffected))));
    co_return;
  }
  const std::string queryId = std::get<DatasetSqlQuery>(execution).queryId;
  // The client may have gone while executeSql was pending. Without it the query can be neither
  // read nor closed, so the stream ends with the error.
  if (alive.expired()) {
    finish(std::make_exception_ptr(async::AbandonedError()));
    co_return;
  }
  // A cancellation during executeSql skips the read, but control still reaches the close below,
  // because the query has been opened by then.
  if (!state->cancelled) {
    // The state holds the subscription, so callbacks that held the state in turn would form a
    // cycle and keep both alive.
    std::weak_ptr<SqlStreamState> weak = state;
    state->read = client->readSqlQuery(queryId).listen(
        [weak](const ArrowRecordBatch& batch) {
          // Batches that still arrive after a cancellation are dropped.
          if (auto s = weak.lock(); s && !s->cancelled) s->out.add(batch);
        },
        [weak](std::exception_ptr error) {
          if (auto s = weak.lock()) {
            s->readFailure = error;
            // tryComplete, because the read's end or a cancellation may complete the same future
            // as well.
            s->readDone.tryComplete();
          }
        },
        [weak] {
          if (auto s = weak.lock()) s->readDone.tryComplete();
        });
    co_await state->readDone.future();
  }
  // An error of the read takes precedence; a failure to close is reported only when the read
  // itself went well.
  std::exception_ptr failure = state->readFailure;
  try {
    // Reached after a full read, a failed read and a cancellation alike, so the query is closed in
    // each case as long as the client still exists.
    if (alive.expired()) throw async::AbandonedError();
    co_await client->closeSqlQuery(queryId);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  finish(failure);
}

}  // namespace

async::Stream<ArrowRecordBatch> DatasetsClient::sqlStream(std::string query, std::vector<TableRef> tables,
                                                          DatasetBranchRef at) {
  // Nothing is sent until the stream gets a listener. The handlers hold the state weakly because
  // they are stored in its own controller; streamOwning is what ties the state to the returned
  // stream.
  auto state = std::make_shared<SqlStreamState>();
  std::weak_ptr<SqlStreamState> weak = state;
  state->out.setOnListen([weak, this, alive = lifetime_.weak(), query = std::move(query), tables = std::move(tables),
                          at = std::move(at)] {
    // The arguments are copied, as captures are const in this lambda. The task is not awaited by
    // anyone; its failures reach the listener through the output.
    if (auto s = weak.lock()) runSqlStream(s, this, alive, query, tables, at).ignore();
  });
  state->out.setOnCancel([weak] {
    auto s = weak.lock();
    if (!s) return;
    // Set before the future is completed, so that runSqlStream, once woken, already sees the
    // cancellation, suppresses errors and goes on to close the query.
    s->cancelled = true;
    s->read.cancel();
    // A cancelled read may deliver neither an end nor an error, so without this the coroutine
    // could wait forever and leave the query open.
    s->readDone.tryComplete();
  });
  return streamOwning(state, state->out.stream());
}

async::Task<std::vector<ArrowRecordBatch>> DatasetsClient::sql(std::string query, std::vector<TableRef> tables,
                                                              DatasetBranchRef at) {
  // Collecting listens to the stream, which is what starts the query; a statement without rows
  // therefore fails this call with the error from runSqlStream.
  return collect(sqlStream(std::move(query), std::move(tables), std::move(at)));
}

async::Task<ArrowTable> DatasetsClient::sqlTable(std::string query, std::vector<TableRef> tables,
                                                 DatasetBranchRef at) {
  return collectTable(sqlStream(std::move(query), std::move(tables), std::move(at)));
}

// ---- Watching

async::Stream<DatasetTableWatchEvent> DatasetsClient::watchTable(std::string table, DatasetNamespace namespacePath) {
  // The branch is always null and the poll interval is fixed at half a second; callers choose only
  // the table and the namespace.
  Json start = args({
      {"kind", "start"},
      {"table", table},
      {"namespace", nullable(namespacePath)},
      {"branch", nullptr},
      {"poll_interval_seconds", 0.5},
  });
  return streamDatasetWatch(room_, lifetime_.weak(), std::move(start));
}

// ---- Tables and columns

async::Task<void> DatasetsClient::createTableWithSchema(std::string name, ArrowSchema schema, DatasetBranchRef at,
                                                        CreateMode mode) {
  // Same operation as createTableWithArrowSchema under a second name, so a change there applies to
  // both.
  co_await createTableWithArrowSchema(std::move(name), std::move(schema), std::move(at), mode);
}

async::Task<void> DatasetsClient::createTableWithArrowSchema(std::string name, ArrowSchema schema,
                                                             DatasetBranchRef at, CreateMode mode) {
  // Opening message of the write stream. Table metadata is always sent as null.
  Json start = args({
      {"kind", "start"},
      {"name", name},
      {"mode", wireText(mode)},
      {"namespace", nullable(at.namespacePath)},
      {"branch", nullable(at.branch)},
      {"metadata", nullptr},
  });
  // The input is given the schema and the opening message but no batches, as this call is about
  // the table's columns and not its rows.
  co_await drainArrowWriteStream(room_, std::make_shared<DatasetArrowWriteInput>(schema, std::move(start)));
}

async::Task<void> DatasetsClient::addColumnsWithSchema(std::string table, ArrowSchema schema, DatasetBranchRef at) {
  // The arguments go into the headers because the payload is taken up by the new columns' schema
  // in Arrow IPC form, which content_type declares.
  Json headers = args({
      {"table", table},
      {"namespace", nullable(at.namespacePath)},
      {"branch", nullable(at.branch)},
      {"content_type", kArrowStreamMediaType},
  });
  auto content = std::make_shared<BinaryContent>(ArrowIpcSchema::fromSchema(schema).bytes(), std::move(headers));
  const ContentPtr answer = co_await invokeDatasetContent(room_, "add_columns", std::move(content));
  // Success is an empty answer; any other kind is reported as an error.
  if (!contentAs<EmptyContent>(answer)) throw unexpectedDatasetReturn("add_columns");
}

async::Task<void> DatasetsClient::updateColumnMetadata(std::string table, std::string column,
                                                       std::optional<DatasetValues> metadata, DatasetBranchRef at) {
  // Encoded first: a value without a form fails before anything is sent.
  Json entries = datasetMetadataEntries(metadata);
  Json arguments = args({
      {"table", table},
      {"column", column},
      {"metadata", std::move(entries)},
      {"namespace", nullable(at.namespacePath)},
      {"branch", nullable(at.branch)},
  });
  co_await invokeIgnoringAnswer("update_column_metadata", std::move(arguments));
}

async::Task<void> DatasetsClient::dropColumns(std::string table, std::vector<std::string> columns,
                                              DatasetBranchRef at) {
  // Not a coroutine: the parameters are copied into the JSON before this returns, so the task does
  // not depend on them. Most calls below that ignore their answer work the same way.
  return invokeIgnoringAnswer("drop_columns", args({
                                                  {"table", table},
                                                  {"columns", columns},
                                                  {"namespace", nullable(at.namespacePath)},
                                                  {"branch", nullable(at.branch)},
                                              }));
}

async::Task<void> DatasetsClient::dropTable(std::string name, DatasetBranchRef at) {
  // ignore_missing is fixed to false, so callers of this method have no way to ask for a missing
  // table to be passed over.
  return invokeIgnoringAnswer("drop_table", args({
                                                {"name", name},
                                                {"ignore_missing", false},
                                                {"namespace", nullable(at.namespacePath)},
                                                {"branch", nullable(at.branch)},
                                            }));
}

async::Task<void> DatasetsClient::renameTable(std::string name, std::string newName, DatasetBranchRef at) {
  // One namespace and one branch are sent for both names, so the call has no way to express a move
  // between them.
  return invokeIgnoringAnswer("rename_table", args({
                                                  {"name", name},
                                                  {"new_name", newName},
                                                  {"namespace", nullable(at.namespacePath)},
                                                  {"branch", nullable(at.branch)},
                                              }));
}

async::Task<DatasetTableStats> DatasetsClient::stats(std::string table, DatasetVersionRef at) {
  // max_rows_per_group is always sent as null and is not open to callers.
  Json arguments = args({
      {"table", table},
      {"namespace", nullable(at.namespacePath)},
      {"branch", nullable(at.branch)},
      {"version", nullable(at.version)},
      {"max_rows_per_group", nullptr},
  });
  const ContentPtr answer = co_await invokeDatasetJson(room_, "stats", std::move(arguments));
  co_return DatasetTableStats::fromJson(jsonAnswer(answer, "stats"));
}

async::Task<DatasetOptimizeResult> DatasetsClient::optimize(std::string table, DatasetOptimizeConfig config,
                                                            DatasetBranchRef at) {
  Json arguments = args({
      {"table", table},
      {"namespace", nullable(at.namespacePath)},
      {"branch", nullable(at.branch)},
      {"config", config.toJson()},
  });
  const ContentPtr answer = co_await invokeDatasetJson(room_, "optimize", std::move(arguments));
  // The answer has to be a JSON object answer; its members are then checked by the record's own
  // fromJson.
  co_return DatasetOptimizeResult::fromJson(jsonAnswer(answer, "optimize"));
}

async::Task<void> DatasetsClient::importFromStorage(std::string table, std::string path, DatasetImportMode mode,
                                                    DatasetStorageFormat format, std::optional<std::string> on,
                                                    std::optional<std::string> sheet, DatasetBranchRef at) {
  // on and sheet are sent whatever the mode and format are, as null when unset; whether a
  // combination makes sense is not judged here.
  return invokeIgnoringAnswer("import_storage", args({
                                                    {"table", table},
                                                    {"path", path},
                                                    {"mode", wireText(mode)},
                                                    {"format", wireText(format)},
                                                    {"on", nullable(on)},
                                                    {"sheet", nullable(sheet)},
                                                    {"namespace", nullable(at.namespacePath)},
                                                    {"branch", nullable(at.branch)},
                                                }));
}

async::Task<void> DatasetsClient::exportToStorage(std::string table, std::string path, DatasetStorageFormat format,
                                                  DatasetVersionRef at) {
  // Takes a version as well as a branch, unlike the import, so an earlier state of the table can
  // be named as the source.
  return invokeIgnoringAnswer("export_storage", args({
                                                    {"table", table},
                                                    {"path", path},
                                                    {"format", wireText(format)},
                                                    {"namespace", nullable(at.namespacePath)},
                                                    {"branch", nullable(at.branch)},
                                                    {"version", nullable(at.version)},
                                                }));
}

// ---- Indexes, versions and branches

async::Task<void> DatasetsClient::createIndex(std::string table, DatasetIndexConfig config, DatasetBranchRef at) {
  // config.toJson() runs during the call itself, so if it throws, the caller gets the exception
  // directly and not through the task.
  return invokeIgnoringAnswer("create_index", args({
                                                  {"table", table},
                                                  {"config", config.toJson()},
                                                  {"namespace", nullable(at.namespacePath)},
                                                  {"branch", nullable(at.branch)},
                                              }));
}

async::Task<void> DatasetsClient::dropIndex(std::string table, std::string name, DatasetBranchRef at) {
  return invokeIgnoringAnswer("drop_index", args({
                                                {"table", table},
                                                {"name", name},
                                                {"namespace", nullable(at.namespacePath)},
                                                {"branch", nullable(at.branch)},
                                            }));
}

async::Task<std::vector<TableIndex>> DatasetsClient::listIndexes(std::string table, DatasetVersionRef at) {
  Json arguments = args({
      {"table", table},
      {"namespace", nullable(at.namespacePath)},
      {"branch", nullable(at.branch)},
      {"version", nullable(at.version)},
  });
  const ContentPtr answer = co_await invokeDatasetJson(room_, "list_indexes", std::move(arguments));
  // The list is a reference into the answer, which stays valid because the coroutine frame holds
  // the answer until the records are built.
  co_return recordsOf<TableIndex>(listAnswer(answer, "list_indexes", "indexes"), "indexes");
}

async::Task<std::vector<TableVersion>> DatasetsClient::listVersions(std::string table, DatasetBranchRef at) {
  Json arguments = args({
      {"table", table},
      {"namespace", nullable(at.namespacePath)},
      {"branch", nullable(at.branch)},
  });
  const ContentPtr answer = co_await invokeDatasetJson(room_, "list_versions", std::move(arguments));
  const Json& list = listAnswer(answer, "list_versions", "versions");
  // Every entry is checked before any record is built. metadata_json must be text that itself
  // parses to a JSON object: "{}" passes, while "[]" or broken JSON does not.
  for (const Json& entry : list) {
    const auto metadata = json::field(entry, "metadata_json");
    if (!entry.is_object() || !metadata.isPresent() || !metadata.value->is_string()) {
      throw unexpectedDatasetReturn("list_versions");
    }
    try {
      if (!json::parse(metadata.value->get_ref<const std::string&>()).is_object()) {
        throw unexpectedDatasetReturn("list_versions");
      }
    } catch (const FormatError&) {
      throw unexpectedDatasetReturn("list_versions");
    }
  }
  co_return recordsOf<TableVersion>(list, "versions");
}

async::Task<void> DatasetsClient::restore(std::string table, std::int64_t version, DatasetBranchRef at) {
  return invokeIgnoringAnswer("restore", args({
                                             {"table", table},
                                             {"version", version},
                                             {"namespace", nullable(at.namespacePath)},
                                             {"branch", nullable(at.branch)},
                                         }));
}

async::Task<void> DatasetsClient::createBranch(std::string branch, std::optional<std::string> fromBranch,
                                               DatasetNamespace namespacePath) {
  // An unset source branch is sent as null and not replaced by a default name here.
  return invokeIgnoringAnswer("create_branch", args({
                                                   {"branch", branch},
                                                   {"from_branch", nullable(fromBranch)},
                                                   {"namespace", nullable(namespacePath)},
                                               }));
}

async::Task<void> DatasetsClient::deleteBranch(std::string branch, DatasetNamespace namespacePath) {
  return invokeIgnoringAnswer("delete_branch", args({{"branch", branch}, {"namespace", nullable(namespacePath)}}));
}

async::Task<std::vector<TableBranch>> DatasetsClient::listBranches(DatasetNamespace namespacePath) {
  // Branches are listed by namespace alone; no table is named in the request.
  Json arguments = args({{"namespace", nullable(namespacePath)}});
  const ContentPtr answer = co_await invokeDatasetJson(room_, "list_branches", std::move(arguments));
  co_return recordsOf<TableBranch>(listAnswer(answer, "list_branches", "branches"), "branches");
}

// Awaits the request but accepts whatever kind of answer comes back; an exception from the request
// still fails the task. Both parameters are taken by value so that they live in the coroutine
// frame: callers return the task without awaiting it, and references to their temporaries would
// dangle.
async::Task<void> DatasetsClient::invokeIgnoringAnswer(std::string tool, Json arguments) {
  (void)co_await invokeDatasetJson(room_, std::move(tool), std::move(arguments));
}

}  // namespace tandrel
