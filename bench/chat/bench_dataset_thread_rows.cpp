// A dataset-backed thread of 10 000 stored rows, as the table gives them
// ("data" as JSON text): every row converted to what the feed shows, and one
// live row stored beside 100 or 10 000 stored rows.
//
// Goals: converting every row under 100 ms; storing one live row under
// 20 us whatever the number of stored rows (the stored rows are indexed by
// item and by image correlation key, so only the rows of the live row's
// item are compared). For contrast, the pass over every stored row.

#include "conversation/dataset_threads/dataset_chat_thread.h"
#include "conversation/dataset_threads/dataset_thread_rows.h"
#include "conversation/dataset_threads/dataset_thread_values.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using tandrel::ArrowValue;
using tandrel::Json;
using tandrel::Timestamp;
using namespace tandrel::chat;

// Rows of a working thread: user turns, agent replies, reasoning, tool calls
// with arguments and logs, generated images.
std::vector<DatasetThreadRow> threadRows(int count) {
  std::vector<DatasetThreadRow> rows;
  rows.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    const std::string item = "item-" + std::to_string(i);
    Json data;
    switch (i % 5) {
      case 0:
        data = {{"kind", "message"}, {"role", "user"}, {"text", "Please look at report " + std::to_string(i)},
                {"attachments", Json::array({"room:///reports/r" + std::to_string(i) + ".csv"})}};
        break;
      case 1:
        data = {{"kind", "message"}, {"role", "assistant"}, {"sender_name", "Analyst"}, {"phase", "final_answer"},
                {"text", std::string(400, 'x') + " done with " + item}};
        break;
      case 2:
        data = {{"kind", "reasoning"}, {"text", "Thinking about the columns of " + item}};
        break;
      case 3:
        data = {{"kind", "tool_call"}, {"toolkit", "storage"}, {"tool", "read_file"}, {"status", "completed"},
                {"arguments", Json({{"path", "reports/r" + std::to_string(i) + ".csv"}}).dump()},
                {"logs", Json::array({"read 120 lines", "ok"})}, {"argument_delta_bytes", 64}};
        break;
      default:
        data = {{"kind", "image_generation"}, {"status", "completed"}, {"call_id", "call-" + item},
                {"message", {{"type", "tandrel.agent.image_generation.completed"},
                             {"images", Json::array({{{"uri", "dataset://images?id=" + item}, {"width", 1024},
                                                      {"height", 768}}})}}}};
        break;
    }
    DatasetThreadRow row;
    row.itemId = ArrowValue(item);
    row.sequence = ArrowValue(std::int64_t(i));
    row.timestamp = ArrowValue(Timestamp::fromMillis(1'700'000'000'000 + i));
    row.turnId = ArrowValue("turn-" + std::to_string(i / 5));
    row.data = ArrowValue(data.dump());
    rows.push_back(std::move(row));
  }
  return rows;
}

void BM_ConvertEveryRow(benchmark::State& state) {
  const auto rows = threadRows(10'000);
  for (auto _ : state) {
    std::size_t shown = 0;
    for (const auto& row : rows) shown += messageForRow(row).has_value() ? 1 : 0;
    benchmark::DoNotOptimize(shown);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 10'000);
}

void BM_StoreOneLiveRow(benchmark::State& state) {
  DatasetThreadRows model;
  for (auto& row : threadRows(int(state.range(0)))) (void)model.storeRow(std::move(row));
  // The agent streams a reply to a new item: each store changes the row.
  const std::vector<ArrowValue> texts = {
      arrowValueFromJson({{"kind", "message"}, {"role", "assistant"}, {"status", "in_progress"}, {"text", "Hel"}}),
      arrowValueFromJson({{"kind", "message"}, {"role", "assistant"}, {"status", "in_progress"}, {"text", "Hello"}}),
  };
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.upsertAgentRow(texts[i++ % 2], "live-item", Timestamp(), std::nullopt));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

// For contrast: the same check as a pass over every stored row, each pair
// converted, as the rule reads without an index.
void BM_ScanEveryStoredRowForContrast(benchmark::State& state) {
  const auto stored = threadRows(int(state.range(0)));
  DatasetThreadRow live;
  live.itemId = ArrowValue("live-item");
  live.data = arrowValueFromJson({{"kind", "message"}, {"role", "assistant"}, {"text", "Hello"}});
  for (auto _ : state) {
    bool covered = false;
    for (const auto& row : stored) covered = covered || datasetRowReconcilesLiveRow(row, live);
    benchmark::DoNotOptimize(covered);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_ConvertEveryRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreOneLiveRow)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanEveryStoredRowForContrast)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);
