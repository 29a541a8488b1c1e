/*
 * Runs the memory's actions one at a time and keeps their latest results for display. Each public
 * action hands a label and a work coroutine to runAction, which sets the busy state, awaits the
 * work, records a failure and notifies before and after. The work coroutines await the store first
 * and assign their fields afterwards, so a call that fails leaves the earlier result in place. The
 * two payload functions at the end turn those fields into JSON and put placeholders where no
 * result exists yet.
 */
#include "tandrel_studio/rooms/memory/memory_detail_state.h"

#include "async/clock.h"
#include "tandrel_studio/rooms/documents/memory_document_paths.h"
#include "tandrel_studio/rooms/memory/memory_detail_texts.h"
#include "tandrel_studio/rooms/memory/memory_operations.h"

namespace tandrel::studio {
namespace {

Json statusOnly(const char* status) { return Json{{"status", status}}; }

}  // namespace

// An empty namespace path is stored as none, so the rest of the class has one form of "no
// namespace" to handle.
MemoryDetailState::MemoryDetailState(RoomClient& room, std::string memoryName, MemoryNamespace namespacePath)
    : room_(room),
      memoryName_(std::move(memoryName)),
      namespace_(namespacePath && namespacePath->empty() ? std::nullopt : std::move(namespacePath)) {}

QString MemoryDetailState::documentPath() const {
  std::optional<QStringList> segments;
  if (namespace_) {
    segments.emplace();
    for (const auto& segment : *namespace_) segments->push_back(QString::fromStdString(segment));
  }
  return memoryDocumentPath(QString::fromStdString(memoryName_), segments);
}

void MemoryDetailState::selectQueryRow(std::ptrdiff_t index) {
  selectedQueryRow_ = index;
  notifyListeners();
}

async::Future<void> MemoryDetailState::refresh() {
  return runAction(kRefreshLabel, [this] { return refreshWork(); }, {});
}

async::Future<void> MemoryDetailState::optimize() {
  return runAction(kOptimizeLabel, [this] { return optimizeWork(); }, {});
}

async::Future<void> MemoryDetailState::ask(const QString& prompt) {
  const std::string trimmed = prompt.trimmed().toStdString();
  // A blank prompt finishes at once, without touching the busy state or the last error.
  if (trimmed.empty()) return async::readyFuture();
  return runAction(kAskLabel, [this, trimmed] { return askWork(trimmed); },
                   {QStringLiteral("Recalled memory"), true});
}

async::Future<void> MemoryDetailState::query(std::string statement) {
  return runAction(kQueryLabel, [this, statement = std::move(statement)] { return queryWork(statement); }, {});
}

async::Future<void> MemoryDetailState::ingest(IngestMemoryDialogResult answer) {
  // An empty model name is turned into no model before the answer is captured.
  if (answer.model && answer.model->empty()) answer.model.reset();
  return runAction(kIngestLabel, [this, answer = std::move(answer)] { return ingestWork(answer); }, {});
}

async::Task<void> MemoryDetailState::runAction(QString label, std::function<async::Task<void>()> work,
                                               ActionOptions options) {
  // A second action is dropped, not queued: its future completes without the work having run.
  if (busy_) co_return;
  co_await async::bind(lifetime_);
  const auto started = async::now();
  busy_ = true;
  busyLabel_ = label;
  // The previous error goes away as the new action starts, while the status text stays until a new
  // one replaces it.
  actionError_ = nullptr;
  notifyListeners();
  std::optional<QString> completion;
  std::exception_ptr failure;
  try {
    // The work function is a parameter held by this coroutine, so the values its lambda captured
    // live until the await ends.
    co_await work();
    if (options.keepLatencyOnComplete) {
      // Asking supplies its own verb, so its status reads "Recalled memory in" and the time taken;
      // without a verb the label is used.
      completion = options.completionVerb.value_or(label) + " in " + formatActionLatency(async::Duration(async::now().micros() - started.micros()));
    }
  } catch (...) {
    // The exception is kept for display and not rethrown, so the caller's future completes
    // normally; a failure has to be read from the stored error.
    failure = std::current_exception();
    if (options.keepLatencyOnComplete) completion = label + " failed";
  }
  // Reached after success and failure alike, so the busy state can't stick. One notification then
  // covers the result, the error and the status together.
  busy_ = false;
  if (failure) actionError_ = failure;
  if (completion) statusText_ = completion;
  notifyListeners();
}

async::Task<void> MemoryDetailState::refreshWork() {
  co_await async::bind(lifetime_);
  memoryDetails_ = co_await memoryInspect(room_, memoryName_, namespace_);
}

async::Task<void> MemoryDetailState::optimizeWork() {
  co_await async::bind(lifetime_);
  lastMaintenanceResult_ = co_await memoryOptimize(room_, memoryName_, namespace_);
}

async::Task<void> MemoryDetailState::askWork(std::string prompt) {
  co_await async::bind(lifetime_);
  Json result = co_await memoryRecall(room_, memoryName_, namespace_, prompt);
  // The graph is built before the result is moved into its field on the next line. Graph, result,
  // prompt and source change without an await between them, so listeners don't see a mix of two
  // answers.
  askGraph_ = memoryGraphFromRecall(result);
  askResult_ = std::move(result);
  askPrompt_ = std::move(prompt);
  source_ = MemoryVisualizationSource::ask;
}

async::Task<void> MemoryDetailState::queryWork(std::string statement) {
  co_await async::bind(lifetime_);
  auto rows = co_await memoryQuery(room_, memoryName_, namespace_, statement);
  queryResults_ = MemoryQueryResults(std::move(rows));
  lastQueryStatement_ = std::move(statement);
  source_ = MemoryVisualizationSource::query;
  // The first row is selected right away; an empty result clears the selection, which could
  // otherwise point at a row of the previous query.
  selectedQueryRow_ = queryResults_.rows().empty() ? std::nullopt : std::optional<std::ptrdiff_t>(0);
}

async::Task<void> MemoryDetailState::ingestWork(IngestMemoryDialogResult answer) {
  co_await async::bind(lifetime_);
  lastMaintenanceResult_ = co_await memoryIngestText(room_, memoryName_, namespace_, answer.text, answer.strategy,
                                                     answer.model, answer.temperature);
  // Shows the ingest result while the details are still being fetched. If that fetch fails, the
  // ingest result stays and the action counts as failed.
  notifyListeners();
  memoryDetails_ = co_await memoryInspect(room_, memoryName_, namespace_);
}

Json MemoryDetailState::askDetailsPayload() const {
  Json payload = Json::object();
  // Before the first answer the prompt and result are null and the items an empty array, so the
  // payload has the same keys at any time.
  payload["ask_prompt"] = askPrompt_ ? Json(*askPrompt_) : Json(nullptr);
  Json items = Json::array();
  if (askResult_) {
    const auto found = json::field(*askResult_, "items");
    if (found.isPresent()) {
      for (auto& item : asMapList(*found.value)) items.push_back(std::move(item));
    }
  }
  payload["ask_items"] = std::move(items);
  payload["ask_result"] = askResult_ ? *askResult_ : Json(nullptr);
  payload["ask_graph_nodes"] = askGraph_.nodes.size();
  payload["ask_graph_edges"] = askGraph_.edges.size();
  return payload;
}

std::vector<std::pair<QString, Json>> MemoryDetailState::statsSections() const {
  // Rows are copied into a JSON array, so a query without rows, or none so far, shows as an empty
  // list.
  Json rows = Json::array();
  for (const auto& row : queryResults_.rows()) rows.push_back(row);
  return {
      {QStringLiteral("Memory Details"), memoryDetails_ ? *memoryDetails_ : statusOnly("loading...")},
      {QStringLiteral("Last Ingest/Optimize"), lastMaintenanceResult_ ? *lastMaintenanceResult_ : statusOnly("none")},
      {QStringLiteral("Last Query Result"), Json{{"rows", std::move(rows)}}},
      {QStringLiteral("Last Ask Result"), askResult_ ? *askResult_ : statusOnly("none")},
  };
}

}  // namespace tandrel::studio
