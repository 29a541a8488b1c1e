// Summaries of agents' shell scripts of 10 KiB and 1 MiB made of many short
// stages (cd chains, searches with filter stages, numbered line ranges,
// listings), the way agents explore a repository in one tool call. Reports
// the time per token; the 1 MiB script should take about a hundred times
// the 10 KiB one. Also reports the process's peak resident memory.

#include "conversation/tool_calls/tool_call_summary_parse.h"
#include "conversation/tool_calls/tool_call_summary_tokens.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

namespace {

// Stages whose summaries are all reads, listings and searches: the result
// holds one command per stage that is no filter.
std::string exploringScript(std::size_t size) {
  std::string script = "echo start; ";
  for (int i = 0; script.size() < size; ++i) {
    const std::string n = std::to_string(i);
    script += "cd /repo/pkg" + n + " && rg -n \"needle " + n + "\" src | head -n 20; ";
    script += "sed -n 1,80p src/file" + n + ".rs | nl -ba; cat README.md | wc -l; ";
    script += "ls -la build/out" + n + "; find . -name \"*.rs\" -type f | sort; ";
    script += "grep -rn TODO lib/" + n + " | sort | uniq -c; ";
  }
  return script;
}

// A plain command line with a stage that cannot be summarised: the result
// is one unknown holding the whole line.
std::string mixedLine(std::size_t size) {
  std::string line;
  for (int i = 0; line.size() < size; ++i) {
    const std::string n = std::to_string(i);
    line += "cd pkg" + n + " && cat src/a" + n + ".rs && make test || true; ";
    line += "echo done; rg --files src | xargs -n 1 wc -l; ";
  }
  return line;
}

// `tokens` is the command line the tokens are counted in: the script of a
// shell wrapper, else the command itself.
// The dearest script per byte: every read carries the longest working
// directory followed ("cd" to a 4 KiB path, then short reads that are no
// repeats), so the summaries hold about 4 KiB per read.
std::string deepDirectoryReads(std::size_t size) {
  std::string script = "cd /" + std::string(4094, 'd') + "; ";
  while (script.size() < size) script += "cat a; cat b; ";
  return script;
}

void run(benchmark::State& state, const std::string& command, const std::string& tokenText) {
  const double tokens = double(tandrel::chat::shlexSplit(tokenText).size());
  const tandrel::Json value(command);
  std::size_t commands = 0;
  for (auto _ : state) {
    auto parsed = tandrel::chat::parseToolCommand(value);
    commands = parsed.size();
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(command.size()));
  state.counters["tokens"] = tokens;
  state.counters["commands"] = double(commands);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  state.counters["per_token"] =
      benchmark::Counter(tokens, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ExploringScript(benchmark::State& state) {
  const std::string script = exploringScript(std::size_t(state.range(0)));
  run(state, "bash -lc '" + script + "'", script);
}

void BM_MixedCommandLine(benchmark::State& state) {
  const std::string line = mixedLine(std::size_t(state.range(0)));
  run(state, line, line);
}

void BM_DeepDirectoryReads(benchmark::State& state) {
  const std::string script = deepDirectoryReads(std::size_t(state.range(0)));
  run(state, script, script);
}

BENCHMARK(BM_ExploringScript)->Arg(10 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedCommandLine)->Arg(10 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepDirectoryReads)->Arg(10 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
