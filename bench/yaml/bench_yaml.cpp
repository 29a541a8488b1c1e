// Loading a 10 MB document of mixed mappings, sequences and scalars (plain,
// quoted, block), with this reader and with yaml-cpp.

#include "yaml/load_yaml.h"

#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <string>

namespace {

const std::string& document() {
  static const std::string text = [] {
    constexpr std::size_t kTarget = 10 * 1024 * 1024;
    std::string out;
    out.reserve(kTarget + 4096);
    out += "services:\n";
    for (int i = 0; out.size() < kTarget; ++i) {
      const auto n = std::to_string(i);
      out += "  - name: service-" + n + "\n";
      out += "    id: " + n + "\n";
      out += "    enabled: " + std::string(i % 3 == 0 ? "true" : "false") + "\n";
      out += "    ratio: 0." + std::to_string(i % 1000) + "\n";
      out += "    image: \"registry.example.com/team/service-" + n + ":1.2." + std::to_string(i % 17) + "\"\n";
      out += "    command: ['run', '--port', '80" + std::to_string(i % 10) + "']\n";
      out += "    tags: [alpha, beta, gamma-" + std::to_string(i % 7) + "]\n";
      out += "    limits: {cpu: 0.5, memory: " + std::to_string(256 + i % 512) + ", gpu: ~}\n";
      out += "    env:\n";
      out += "      HOME: /home/user" + n + "\n";
      out += "      PATH: \"/usr/local/bin:/usr/bin:/bin\"\n";
      out += "      GREETING: 'hello, world'\n";
      out += "    ports:\n";
      out += "      - 8080\n";
      out += "      - " + std::to_string(9000 + i % 1000) + "\n";
      out += "    description: |\n";
      out += "      Service number " + n + " of the generated benchmark document.\n";
      out += "      It spans two lines of a literal block.\n";
      out += "    summary: >\n";
      out += "      folded text that\n";
      out += "      joins into one line\n";
    }
    return out;
  }();
  return text;
}

void BM_TandrelLoadYaml(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    auto value = tandrel::loadYaml(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_TandrelLoadYamlAsJson(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    auto value = tandrel::loadYamlAsJson(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_YamlCppLoad(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    auto node = YAML::Load(text);
    benchmark::DoNotOptimize(node);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

BENCHMARK(BM_TandrelLoadYaml)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TandrelLoadYamlAsJson)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_YamlCppLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
