#pragma once

// What one memory store's tab holds, and the one routine its actions run
// through. Each action (refresh, optimise, ask, query, ingest) sets the
// busy flag and label and clears the last error, runs its calls, and then
// clears the busy flag, keeping a failure as the action error; an ask also
// leaves "Recalled memory in <latency>" or "Recalling memory failed" as the
// status text, timed on the current clock. An action asked for while one
// runs starts nothing. Results are kept as the calls' JSON forms; a call
// that completes after the state is gone changes nothing. Every change
// notifies the listeners.

#include "async/future.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "tandrel/services/memory_records.h"
#include "tandrel_studio/rooms/memory/memory_graph.h"
#include "tandrel_studio/rooms/memory/memory_query_results.h"

#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

enum class MemoryVisualizationSource { ask, query };

// The answer of the ingest dialog.
struct IngestMemoryDialogResult {
  std::string text;
  // "heuristic" or "llm".
  std::string strategy;
  std::optional<std::string> model;
  std::optional<double> temperature;
};

class MemoryDetailState final : public ChangeEmitter {
public:
  static constexpr const char* kRefreshLabel = "Refreshing memory";
  static constexpr const char* kOptimizeLabel = "Optimizing memory";
  static constexpr const char* kAskLabel = "Recalling memory";
  static constexpr const char* kQueryLabel = "Running query";
  static constexpr const char* kIngestLabel = "Ingesting text";

  MemoryDetailState(RoomClient& room, std::string memoryName, MemoryNamespace namespacePath);

  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] const std::string& memoryName() const { return memoryName_; }
  [[nodiscard]] const MemoryNamespace& namespacePath() const { return namespace_; }
  // The store's tab path.
  [[nodiscard]] QString documentPath() const;

  [[nodiscard]] const std::optional<Json>& memoryDetails() const { return memoryDetails_; }
  [[nodiscard]] const std::optional<Json>& askResult() const { return askResult_; }
  // The recall graph of the ask result, built once per recall.
  [[nodiscard]] const MemoryGraphData& askGraph() const { return askGraph_; }
  [[nodiscard]] const MemoryQueryResults& queryResults() const { return queryResults_; }
  [[nodiscard]] const std::optional<std::string>& lastQueryStatement() const { return lastQueryStatement_; }
  [[nodiscard]] const std::optional<Json>& lastMaintenanceResult() const { return lastMaintenanceResult_; }
  [[nodiscard]] const std::optional<std::string>& askPrompt() const { return askPrompt_; }
  [[nodiscard]] std::exception_ptr actionError() const { return actionError_; }
  [[nodiscard]] bool isBusy() const { return busy_; }
  [[nodiscard]] const QString& busyLabel() const { return busyLabel_; }
  [[nodiscard]] const std::optional<QString>& statusText() const { return statusText_; }
  [[nodiscard]] MemoryVisualizationSource source() const { return source_; }
  [[nodiscard]] std::optional<std::ptrdiff_t> selectedQueryRow() const { return selectedQueryRow_; }
  void selectQueryRow(std::ptrdiff_t index);

  // The actions; each completes when it has finished (at once when another
  // one runs, or for an empty prompt).
  async::Future<void> refresh();
  async::Future<void> optimize();
  // The prompt trimmed; an empty one starts nothing.
  async::Future<void> ask(const QString& prompt);
  async::Future<void> query(std::string statement);
  // A model that is an empty text goes as none.
  async::Future<void> ingest(IngestMemoryDialogResult answer);

  // The query details map of the shown selection.
  [[nodiscard]] Json queryDetails() const { return queryResults_.detailsMap(selectedQueryRow_); }
  // {"ask_prompt", "ask_items", "ask_result", "ask_graph_nodes", "ask_graph_edges"}.
  [[nodiscard]] Json askDetailsPayload() const;
  // The four sections of the stats sheet: heading and JSON value.
  [[nodiscard]] std::vector<std::pair<QString, Json>> statsSections() const;

private:
  struct ActionOptions {
    std::optional<QString> completionVerb;
    bool keepLatencyOnComplete = false;
  };
  async::Task<void> runAction(QString label, std::function<async::Task<void>()> work, ActionOptions options);
  async::Task<void> refreshWork();
  async::Task<void> optimizeWork();
  async::Task<void> askWork(std::string prompt);
  async::Task<void> queryWork(std::string statement);
  async::Task<void> ingestWork(IngestMemoryDialogResult answer);

  RoomClient& room_;
  std::string memoryName_;
  MemoryNamespace namespace_;
  std::optional<Json> memoryDetails_;
  std::optional<Json> askResult_;
  MemoryGraphData askGraph_;
  MemoryQueryResults queryResults_;
  std::optional<std::string> lastQueryStatement_;
  std::optional<Json> lastMaintenanceResult_;
  std::optional<std::string> askPrompt_;
  std::exception_ptr actionError_;
  bool busy_ = false;
  QString busyLabel_;
  std::optional<QString> statusText_;
  MemoryVisualizationSource source_ = MemoryVisualizationSource::ask;
  std::optional<std::ptrdiff_t> selectedQueryRow_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
