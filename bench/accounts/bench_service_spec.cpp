// What the service sheet's editor does with every keystroke on a 50 KB
// specification: the whole text read as a specification (goal: under 5 ms;
// bench_service_spec_editor types into the shown editor). The YAML writer
// on a 1 MB value beside nlohmann's dump(2) of the same value (goal: within
// 2x).

#include "accounts/service_spec_bench_values.h"
#include "yaml/yaml_writer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tandrel;
using tandrel::bench::serviceSpecBenchJson;

void BM_ServiceSpecFromYaml50KB(benchmark::State& state) {
  const std::string text = dumpYaml(serviceSpecBenchJson(50 * 1024));
  for (auto _ : state) {
    ServiceSpec spec = ServiceSpec::fromYaml(text);
    benchmark::DoNotOptimize(spec);
  }
  state.counters["yaml_kb"] = double(text.size()) / 1024.0;
}
BENCHMARK(BM_ServiceSpecFromYaml50KB)->Unit(benchmark::kMillisecond);

// About 1 MB of JSON: records with texts that need quoting, numbers,
// nested lists and maps.
const Json& dumpBenchJson() {
  static const Json value = [] {
    Json records = Json::array();
    std::size_t bytes = 0;
    for (int i = 0; bytes < 1024 * 1024; ++i) {
      Json record = {{"id", i},
                       {"name", "record-" + std::to_string(i)},
                       {"ratio", double(i) / 7.0},
                       {"flag", i % 2 == 0},
                       {"note", "needs: quoting # " + std::to_string(i)},
                       {"tags", Json::array({"a", "yes", "1.0"})},
                       {"nested", {{"empty", Json::object()}, {"list", Json::array({1, 2, 3})}}}};
      bytes += record.dump().size() + 1;
      records.push_back(std::move(record));
    }
    return Json{{"records", records}};
  }();
  return value;
}

void BM_DumpYaml1MB(benchmark::State& state) {
  const Json& value = dumpBenchJson();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = dumpYaml(value);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["out_kb"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_DumpYaml1MB)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump2_1MB(benchmark::State& state) {
  const Json& value = dumpBenchJson();
  state.counters["json_kb"] = double(value.dump().size()) / 1024.0;
  for (auto _ : state) {
    std::string text = value.dump(2);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_NlohmannDump2_1MB)->Unit(benchmark::kMillisecond);

}  // namespace
