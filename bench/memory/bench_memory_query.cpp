// Query rows as the memory service answers them, half entity rows (name,
// type, id, context, confidence as text) and half relationship rows
// (source, target, type, description), over 2 000 names so ends repeat.
// Measured: the graph of all rows; the whole result as the viewer keeps it
// from the rows it is handed (graph counts once, then the details map); the
// details map alone, as a new selection rebuilds it.

#include "tandrel_studio/rooms/memory/memory_graph.h"
#include "tandrel_studio/rooms/memory/memory_query_results.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tandrel;

std::vector<Json> queryRows(std::int64_t count) {
  std::vector<Json> rows;
  rows.reserve(std::size_t(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const auto name = "Entity " + std::to_string(i % 2000);
    if (i % 2 == 0) {
      rows.push_back(Json{{"entity_id", "e-" + std::to_string(i % 2000)},
                          {"name", name},
                          {"type", "CONCEPT"},
                          {"context", "seen in document " + std::to_string(i)},
                          {"confidence", "0.8"}});
    } else {
      rows.push_back(Json{{"source", name},
                          {"target", " Entity " + std::to_string((i * 7) % 2000) + " "},
                          {"relationship_type", i % 3 == 0 ? "KNOWS" : "MENTIONS"},
                          {"description", "fact " + std::to_string(i)}});
    }
  }
  return rows;
}

void BM_GraphFromQueryRows(benchmark::State& state) {
  const auto rows = queryRows(state.range(0));
  for (auto _ : state) {
    auto graph = studio::memoryGraphFromQueryRows(rows);
    benchmark::DoNotOptimize(graph);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_QueryResultAndDetails(benchmark::State& state) {
  const auto rows = queryRows(state.range(0));
  for (auto _ : state) {
    // The viewer is handed its rows; copying them is no part of its work.
    state.PauseTiming();
    auto handed = rows;
    state.ResumeTiming();
    const studio::MemoryQueryResults results(std::move(handed));
    auto details = results.detailsMap(0);
    benchmark::DoNotOptimize(details);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DetailsMapOfAKeptResult(benchmark::State& state) {
  const studio::MemoryQueryResults results(queryRows(state.range(0)));
  std::ptrdiff_t selected = 0;
  for (auto _ : state) {
    auto details = results.detailsMap(selected++ % 25);
    benchmark::DoNotOptimize(details);
  }
}

BENCHMARK(BM_GraphFromQueryRows)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryResultAndDetails)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailsMapOfAKeptResult)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
