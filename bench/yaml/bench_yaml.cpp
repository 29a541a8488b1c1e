// Loading a 10 MB document of mixed mappings, sequences and scalars (plain,
// quoted, block), with this reader and, for comparison in the same run, with
// libyaml (events only, and its document tree) and yaml-cpp.

#include "support/bench_ratios.h"
#include "yaml/load_yaml.h"
#include "yaml/parser.h"
#include "yaml/yaml_json.h"

#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>
#include <yaml.h>

#include <stdexcept>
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

// Visits every node of a loaded value once, so that a load plus a walk can be
// set beside the JSON conversion, which is a load plus a walk that builds.
std::size_t walk(const tandrel::YamlNode& node) {
  std::size_t count = 1;
  if (const auto* list = node.asList()) {
    for (const auto* item : list->nodes()) count += walk(*item);
  } else if (const auto* map = node.asMap()) {
    for (const auto& entry : map->nodes()) count += walk(*entry.key) + walk(*entry.value);
  } else {
    benchmark::DoNotOptimize(node.asScalar()->value().index());
  }
  return count;
}

void BM_TandrelLoadYamlAndWalk(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    auto value = tandrel::loadYaml(text);
    benchmark::DoNotOptimize(walk(*value.node()));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

// The floor for the JSON conversion: a load and a walk, plus making and
// dropping a JSON value of the same shape (a copy of the converted document;
// every string, array and object of an nlohmann value is its own allocation).
void BM_TandrelLoadYamlWalkAndJsonCopy(benchmark::State& state) {
  const auto& text = document();
  const auto json = tandrel::loadYamlAsJson(text);
  for (auto _ : state) {
    auto value = tandrel::loadYaml(text);
    benchmark::DoNotOptimize(walk(*value.node()));
    auto copy = json;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

// The parts of the JSON conversion's cost, to show its floor with
// nlohmann's value: our events alone (what a load that built JSON straight
// from events, without the node tree, could not go below), the conversion
// of a loaded document (making and dropping the value), and dropping alone.
void BM_TandrelParseEvents(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    tandrel::yaml::Parser parser(std::make_shared<tandrel::SourceFile>(text));
    std::size_t events = 0;
    while (!parser.isDone()) {
      const auto event = parser.parse();
      benchmark::DoNotOptimize(event.type);
      ++events;
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_TandrelDocumentToJson(benchmark::State& state) {
  const auto& text = document();
  const auto loaded = tandrel::loadYamlDocument(text);
  for (auto _ : state) {
    auto value = tandrel::yaml::toJson(loaded);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_TandrelJsonDrop(benchmark::State& state) {
  const auto& text = document();
  const auto loaded = tandrel::loadYamlDocument(text);
  for (auto _ : state) {
    state.PauseTiming();
    auto value = tandrel::yaml::toJson(loaded);
    state.ResumeTiming();
    value = nullptr;
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

// A libyaml parser over the whole text.
class LibyamlParser final {
public:
  explicit LibyamlParser(const std::string& text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~LibyamlParser() { yaml_parser_delete(&parser_); }
  LibyamlParser(const LibyamlParser&) = delete;
  LibyamlParser& operator=(const LibyamlParser&) = delete;
  yaml_parser_t* get() { return &parser_; }

private:
  yaml_parser_t parser_;
};

void BM_LibyamlEvents(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    LibyamlParser parser(text);
    std::size_t events = 0;
    for (bool done = false; !done; ++events) {
      yaml_event_t event;
      if (!yaml_parser_parse(parser.get(), &event)) throw std::runtime_error("libyaml failed");
      done = event.type == YAML_STREAM_END_EVENT;
      yaml_event_delete(&event);
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_LibyamlDocument(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    LibyamlParser parser(text);
    yaml_document_t doc;
    if (!yaml_parser_load(parser.get(), &doc)) throw std::runtime_error("libyaml failed");
    benchmark::DoNotOptimize(yaml_document_get_root_node(&doc));
    yaml_document_delete(&doc);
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
BENCHMARK(BM_TandrelLoadYamlAndWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TandrelLoadYamlWalkAndJsonCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TandrelParseEvents)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TandrelDocumentToJson)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TandrelJsonDrop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibyamlEvents)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibyamlDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_YamlCppLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Judged: the tree against libyaml's events, and the JSON conversion
  // against a load plus a walk of the tree (and, beside it, against that plus
  // the cost of the JSON value itself).
  return tandrel::bench::runBenchmarksWithRatios(
      argc, argv,
      {{"BM_TandrelLoadYaml", "BM_LibyamlEvents"},
       {"BM_TandrelLoadYamlAsJson", "BM_TandrelLoadYamlAndWalk"},
       {"BM_TandrelLoadYamlAsJson", "BM_TandrelLoadYamlWalkAndJsonCopy"},
       {"BM_TandrelLoadYaml", "BM_LibyamlDocument"},
       {"BM_TandrelLoadYaml", "BM_YamlCppLoad"}});
}
