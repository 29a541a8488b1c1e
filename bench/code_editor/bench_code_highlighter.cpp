// The code highlighter in the application's JavaScript engine beside the
// same script in node, in one run: the first highlight of a process (the
// engine's start and the script's load included, or the script loaded on the
// highlighter's worker first) and C++ of 20 000 (the
// longest code the views highlight), 100 000 and 1 000 000 characters.
// Judged: each against node in real time (node times its own runs);
// highlighting must grow linearly with the text.

#include "components/code_editor/code_highlighter.h"
#include "core/json.h"
#include "support/bench_main.h"
#include "support/bench_ratios.h"
#include "support/loop_turns.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace {

const qsizetype kLengths[] = {20000, 100000, 1000000};

// The sample repeated to `length` characters.
QString sampleCode(qsizetype length) {
  QFile file(QStringLiteral(TANDREL_BENCH_CPP_SAMPLE));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the sample");
  QString code = QString::fromUtf8(file.readAll());
  while (code.size() < length) code += code;
  return code.left(length);
}

tandrel::Json nodeOutput(const std::string& arguments) {
  return tandrel::Json::parse(tandrel::bench::commandOutput(std::string(TANDREL_BENCH_NODE) + " " + TANDREL_BENCH_HIGHLIGHT_DRIVER + " " + arguments), nullptr, false);
}

void reportNodeRuns(benchmark::State& state, const tandrel::Json& times, qsizetype bytes) {
  if (!times.is_array() || times.size() != std::size_t(state.max_iterations)) {
    state.SkipWithError("node did not highlight");
    return;
  }
  std::size_t run = 0;
  for (auto _ : state) state.SetIterationTime(times[run++].get<double>() / 1000.0);
  if (bytes > 0) state.SetBytesProcessed(state.iterations() * bytes);
}

// A highlighter made anew, as in a new process: the engine starts, the
// script loads (from the compiled code an earlier run kept, as in a later
// session of the application), a line is highlighted. Real time (what the
// view waits). Node's first run compiles the script; later runs in the same
// process find it in node's own compilation cache.
void BM_HighlightFirstInEngine(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    tandrel::studio::CodeHighlighter highlighter(QStringLiteral(TANDREL_BENCH_HIGHLIGHTER));
    if (!highlighter.highlight(QStringLiteral("int main() { return 0; }"), "cpp")) {
      state.SkipWithError("no highlight");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
}

// The same with the script loaded on the highlighter's worker first, as the
// application does at start: the time is the first highlight's on the loop's
// thread; "prepare_ms" the load's real time on the worker, and
// "longest_turn_ms" the longest the loop's thread was busy meanwhile (CPU);
// "first_cpu_ms" the first highlight's CPU time on the loop's thread.
void BM_HighlightFirstPrepared(benchmark::State& state) {
  double prepare = 0;
  double longest = 0;
  double firstCpu = 0;
  for (auto _ : state) {
    tandrel::studio::CodeHighlighter highlighter(QStringLiteral(TANDREL_BENCH_HIGHLIGHTER));
    tandrel::async::Future<bool> prepared;
    const auto loading = std::chrono::steady_clock::now();
    const auto turns = tandrel::bench::turnLoopUntil([&] { prepared = highlighter.prepare(); },
                                                     [&] { return prepared.isDone(); });
    const auto start = std::chrono::steady_clock::now();
    prepare += std::chrono::duration<double, std::milli>(start - loading).count();
    longest = std::max(longest, turns.longestMs);
    const double cpuStart = tandrel::bench::threadCpuMillis();
    if (!prepared.get() || !highlighter.highlight(QStringLiteral("int main() { return 0; }"), "cpp")) {
      state.SkipWithError("no highlight");
      return;
    }
    firstCpu = std::max(firstCpu, tandrel::bench::threadCpuMillis() - cpuStart);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["prepare_ms"] = prepare / double(state.iterations());
  state.counters["longest_turn_ms"] = longest;
  state.counters["first_cpu_ms"] = firstCpu;
}

void BM_HighlightFirstInNode(benchmark::State& state) {
  const auto times = nodeOutput(std::string("first ") + TANDREL_BENCH_HIGHLIGHTER + " " +
                                std::to_string(state.max_iterations));
  reportNodeRuns(state, times, 0);
  state.SetItemsProcessed(state.iterations());
}

void BM_HighlightCppInEngine(benchmark::State& state) {
  const QString code = sampleCode(state.range(0));
  tandrel::studio::CodeHighlighter highlighter(QStringLiteral(TANDREL_BENCH_HIGHLIGHTER));
  if (!highlighter.load()) {
    state.SkipWithError("the script did not load");
    return;
  }
  for (auto _ : state) {
    const auto highlighted = highlighter.highlight(code, "cpp");
    if (!highlighted || highlighted->runs.size() < 100) {
      state.SkipWithError("no highlight");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_HighlightCppInNode(benchmark::State& state) {
  reportNodeRuns(state,
                 nodeOutput(std::string("run ") + TANDREL_BENCH_HIGHLIGHTER + " " + TANDREL_BENCH_CPP_SAMPLE + " " +
                            std::to_string(state.range(0)) + " " + std::to_string(state.max_iterations)),
                 state.range(0));
}

BENCHMARK(BM_HighlightFirstInEngine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_HighlightFirstPrepared)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_HighlightFirstInNode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_HighlightCppInEngine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->Arg(kLengths[0])->Arg(kLengths[1])->Arg(kLengths[2]);
BENCHMARK(BM_HighlightCppInNode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime()->Arg(kLengths[0])->Arg(kLengths[1])->Arg(kLengths[2]);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<tandrel::bench::Ratio> ratios{{"BM_HighlightFirstInEngine", "BM_HighlightFirstInNode"}};
  for (const auto length : kLengths) {
    ratios.push_back({"BM_HighlightCppInEngine/" + std::to_string(length), "BM_HighlightCppInNode/" + std::to_string(length)});
  }
  return tandrel::bench::runBenchmarksWithRatios(argc, argv, ratios);
}
