// Objects of many keys: `json::parse` (insertion order kept, hashed lookup)
// against nlohmann's unordered object on the same text, and the same for a
// dataset-like array of many small objects, where the index never comes into
// play. Keys are "key-<n>" with numbers as values: 200 000 of them are 3.2 MB.

#include "core/json.h"
#include "support/bench_ratios.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace tandrel;

std::string manyKeys(std::int64_t count) {
  std::string out = "{";
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += "\"key-" + std::to_string(i) + "\":" + std::to_string(i * 7);
  }
  out += '}';
  return out;
}

std::string manyRows(std::int64_t count) {
  std::string out = "[";
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    const auto n = std::to_string(i);
    out += R"({"id":)" + n + R"(,"name":"row-)" + n + R"(","score":)" + n + R"(.5,"done":true,"tags":["a","b"]})";
  }
  out += ']';
  return out;
}

template <class Parse>
void parseEach(benchmark::State& state, const std::string& text, Parse parse) {
  for (auto _ : state) {
    auto value = parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

void BM_ParseManyKeys(benchmark::State& state) {
  parseEach(state, manyKeys(state.range(0)), [](const std::string& text) { return json::parse(text); });
}

void BM_UnorderedManyKeys(benchmark::State& state) {
  parseEach(state, manyKeys(state.range(0)), [](const std::string& text) { return nlohmann::json::parse(text); });
}

void BM_ParseManyRows(benchmark::State& state) {
  parseEach(state, manyRows(state.range(0)), [](const std::string& text) { return json::parse(text); });
}

void BM_UnorderedManyRows(benchmark::State& state) {
  parseEach(state, manyRows(state.range(0)), [](const std::string& text) { return nlohmann::json::parse(text); });
}

// Lookups of every key of a parsed object.
void BM_FindEveryKey(benchmark::State& state) {
  const Json object = json::parse(manyKeys(state.range(0)));
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& key : keys) sum += json::field(object, key).value->get<std::int64_t>();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(keys.size()));
}

void keyCounts(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ParseManyKeys)->Apply(keyCounts);
BENCHMARK(BM_UnorderedManyKeys)->Apply(keyCounts);
BENCHMARK(BM_ParseManyRows)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedManyRows)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindEveryKey)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Judged: each parse against the unordered parse of the same text.
  return tandrel::bench::runBenchmarksWithRatios(argc, argv,
                                                 {{"BM_ParseManyKeys/1000", "BM_UnorderedManyKeys/1000"},
                                                  {"BM_ParseManyKeys/50000", "BM_UnorderedManyKeys/50000"},
                                                  {"BM_ParseManyKeys/200000", "BM_UnorderedManyKeys/200000"},
                                                  {"BM_ParseManyRows/50000", "BM_UnorderedManyRows/50000"}});
}
