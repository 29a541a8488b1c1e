// A JSONL import of 100 000 lines, about 50 MB (objects of a few fields and
// a long text each): the strict UTF-8 check, the line split with each line
// checked as JSON, the batch plan of 1 000 batches of 100, and the decoding
// of every batch as publishing does it, one batch at a time. Goal: under
// 1 s for the whole, holding under three times the file's size (the counter
// "held_ratio" is what the parsed messages keep beside the file's bytes,
// over the file's size).

#include "tandrel_studio/accounts/feeds/feed_messages.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tandrel::studio;

std::string jsonlBenchFile() {
  std::string text;
  const std::string filler(430, 'x');
  text.reserve(100000 * 520);
  for (int i = 0; i < 100000; ++i) {
    text += "{\"n\":" + std::to_string(i) + ",\"event\":\"order.created\",\"ok\":true,\"note\":\"" + filler + "\"}\r\n";
  }
  return text;
}

void BM_JsonlImportParseAndPlan(benchmark::State& state) {
  const std::string file = jsonlBenchFile();
  std::size_t batches = 0;
  for (auto _ : state) {
    JsonlMessages messages = readJsonlFile(file);
    const auto plan = jsonlBatchPlan(messages.size());
    batches = plan.size();
    benchmark::DoNotOptimize(messages);
    state.counters["held_ratio"] =
        double(file.size() + messages.size() * sizeof(std::pair<std::size_t, std::size_t>)) / double(file.size());
  }
  state.counters["file_mb"] = double(file.size()) / 1e6;
  state.counters["batches"] = double(batches);
}
BENCHMARK(BM_JsonlImportParseAndPlan)->Unit(benchmark::kMillisecond);

void BM_JsonlImportDecodeEveryBatch(benchmark::State& state) {
  const JsonlMessages messages = readJsonlFile(jsonlBenchFile());
  const auto plan = jsonlBatchPlan(messages.size());
  for (auto _ : state) {
    std::size_t values = 0;
    for (const auto& batch : plan) values += messages.values(batch.first, batch.count).size();
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_JsonlImportDecodeEveryBatch)->Unit(benchmark::kMillisecond);

}  // namespace
