// A managed agent's thread with 10 000 debug rows that receives ten rows a
// second, offscreen at 1280 × 800:
// - BM_DebugTableUpdate: one update of the shown debug table as a new row
//   arrives (the list handed over again with one row more), laid out and
//   drawn as its frame; goal under 16 ms;
// - BM_DebugTabFirstPaint: the debug tab's table made over the 10 000 rows,
//   shown and drawn once; goal under 100 ms.

#include "conversation/dataset_threads/dataset_thread_debug_rows.h"
#include "arrow/values.h"
#include "support/bench_widgets.h"
#include "tandrel_studio/home/managed_agent_thread_view.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tandrel;
using namespace tandrel::studio;

constexpr const char* kBenchThread = "thread-bench";

chat::DatasetChatDebugRowPtr debugRow(int i) {
  static const char* const types[] = {"tandrel.agent.text_content.delta", "tandrel.agent.turn.started",
                                      "tandrel.agent.usage.updated", "tandrel.agent.tool_call.log_delta"};
  char time[40];
  std::snprintf(time, sizeof time, "2026-03-01T%02d:%02d:%02d.%03dZ", (i / 3600) % 24, (i / 60) % 60, i % 60, i % 1000);
  const std::string type = types[i % 4];
  const Json row = {{"sequence", i},
                    {"timestamp", time},
                    {"item_id", "item-" + std::to_string(i / 8)},
                    {"turn_id", "turn-" + std::to_string(i / 64)},
                    {"data",
                     {{"type", type},
                      {"thread_id", kBenchThread},
                      {"text", "piece " + std::to_string(i) + " of the answer, streamed as the model writes it"},
                      {"usage", {{"input_tokens", i}, {"output_tokens", i / 2}}}}}};
  return std::make_shared<const chat::DatasetChatDebugRow>(chat::DatasetChatDebugRow::of(ArrowValue::fromJson(row)));
}

std::vector<chat::DatasetChatDebugRowPtr> debugRows(int count) {
  std::vector<chat::DatasetChatDebugRowPtr> rows;
  rows.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) rows.push_back(debugRow(i));
  return rows;
}

void BM_DebugTableUpdate(benchmark::State& state) {
  auto rows = debugRows(int(state.range(0)));
  auto& top = tandrel::bench::themedWindow();
  auto table = std::make_unique<ManagedAgentThreadDebugTable>(&top);
  table->resize(top.size());
  table->setRows(kBenchThread, rows, std::nullopt);
  table->show();
  tandrel::bench::drawOnce(top);
  // The rows that arrive, made beforehand: the agent's part, not the table's.
  std::vector<chat::DatasetChatDebugRowPtr> arriving;
  for (int i = 0; i < 2000; ++i) arriving.push_back(debugRow(int(rows.size()) + i));
  std::size_t next = 0;
  for (auto _ : state) {
    rows.push_back(arriving[next++ % arriving.size()]);
    table->setRows(kBenchThread, rows, std::nullopt);
    tandrel::bench::drawOnce(top);
  }
  state.counters["rows"] = double(rows.size());
  table.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_DebugTabFirstPaint(benchmark::State& state) {
  const auto rows = debugRows(int(state.range(0)));
  auto& top = tandrel::bench::themedWindow();
  for (auto _ : state) {
    auto table = std::make_unique<ManagedAgentThreadDebugTable>(&top);
    table->resize(top.size());
    table->setRows(kBenchThread, rows, std::nullopt);
    table->show();
    tandrel::bench::drawOnce(top);
    table.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

BENCHMARK(BM_DebugTableUpdate)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_DebugTabFirstPaint)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
