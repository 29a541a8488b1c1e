// The document runtime script in the application's JavaScript engine, beside
// the same script in node in the same run: 10 000 messages appended to a
// document one edit at a time (runtime_appends.js, evaluated once per run in
// each engine), the same appends end to end through element edits with the
// change deltas back to the document's mirror, and the script's load time.
// Beside them, 10 000 words appended to the end of one text element by the
// room (updates written by node with the pinned yjs, applied one at a time),
// in both engines and end to end into the mirror.
// Then a 1 000-message thread (476 000 characters) opened from one update of
// the room, in both engines, end to end into the mirror, and end to end with
// the merge on the runtime's worker (the loop's longest busy stretch beside).
// Judged: the engine's appends against node's, for elements and for text,
// and the thread's opening against node's, in real time on both sides
// (node's runs are timed by node's clock).

#include "async/event_loop.h"
#include "engine/javascript/javascript_engine.h"
#include "session/documents/document_runtime_impl.h"
#include "support/bench_main.h"
#include "support/bench_ratios.h"
#include "support/loop_turns.h"
#include "tandrel/documents/document.h"
#include "tandrel/documents/runtime.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kAppends = 10000;
// The thread opened whole: messages of 476 characters.
constexpr int kThreadMessages = 1000;

QString readText(const char* path) {
  QFile file(QString::fromUtf8(path));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("cannot read ") + path);
  return QString::fromUtf8(file.readAll());
}

// An engine with the appends' helpers and the runtime script evaluated.
std::unique_ptr<tandrel::engine::JavaScriptEngine> loadedEngine() {
  auto engine = std::make_unique<tandrel::engine::JavaScriptEngine>();
  engine->evaluate(readText(TANDREL_BENCH_APPENDS_JS) + '\n' + readText(TANDREL_BENCH_ENTRYPOINT));
  return engine;
}

// What `run` fails with, or an empty text.
std::string failureOfRun(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// Runs node with `arguments` and gives what it printed as JSON (null when it
// failed).
tandrel::Json nodeOutput(const std::string& arguments) {
  return tandrel::Json::parse(tandrel::bench::commandOutput(std::string(TANDREL_BENCH_NODE) + " " + arguments), nullptr, false);
}

std::string textAppendsArguments(const char* mode, int count = kAppends) {
  return std::string(TANDREL_BENCH_TEXT_DRIVER) + " " + mode + " " + TANDREL_BENCH_YJS + " " + std::to_string(count);
}

// The room's one update of a whole thread, as a document being opened gets it.
const std::string& threadUpdate() {
  static const std::string update = [] {
    auto list = nodeOutput(textAppendsArguments("thread-updates", kThreadMessages));
    if (!list.is_array() || list.size() != 1) throw std::runtime_error("node wrote no thread");
    return list[0].get<std::string>();
  }();
  return update;
}

// The room's updates: the first makes the message and its text, each later
// one appends a word to that text.
const tandrel::Json& textUpdates() {
  static const tandrel::Json updates = [] {
    auto list = nodeOutput(textAppendsArguments("updates"));
    if (!list.is_array() || list.size() != std::size_t(kAppends) + 1) throw std::runtime_error("node wrote no updates");
    return list;
  }();
  return updates;
}

void BM_RuntimeAppendsInEngine(benchmark::State& state) {
  auto engine = loadedEngine();
  const std::string run = "benchAppends(" + std::to_string(kAppends) + ")";
  for (auto _ : state) {
    tandrel::Json sent;
    const auto failure = failureOfRun([&] { sent = engine->evaluate(run); });
    if (!failure.empty() || sent == 0) {
      state.SkipWithError(failure.empty() ? "the runtime sent nothing" : failure.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}

// Node runs the appends as many times as this benchmark iterates; each run's
// own time is reported.
// Node's runs, each one's own time reported.
void reportNodeRuns(benchmark::State& state, const tandrel::Json& times, int items = kAppends) {
  if (!times.is_array() || times.size() != std::size_t(state.max_iterations)) {
    state.SkipWithError("node did not run the appends");
    return;
  }
  std::size_t run = 0;
  for (auto _ : state) state.SetIterationTime(times[run++].get<double>() / 1000.0);
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_RuntimeAppendsInNode(benchmark::State& state) {
  reportNodeRuns(state, nodeOutput(std::string(TANDREL_BENCH_NODE_DRIVER) + " " + TANDREL_BENCH_ENTRYPOINT + " " +
                                   TANDREL_BENCH_APPENDS_JS + " " + std::to_string(kAppends) + " " +
                                   std::to_string(state.max_iterations)));
}

// The updates are handed to the engine once, outside the timing, as node
// holds them in memory.
void BM_RuntimeTextAppendsInEngine(benchmark::State& state) {
  auto engine = loadedEngine();
  const auto given = failureOfRun([&] { engine->evaluate("var benchTextUpdates = " + textUpdates().dump() + ";"); });
  if (!given.empty()) {
    state.SkipWithError(given.c_str());
    return;
  }
  for (auto _ : state) {
    tandrel::Json sent;
    const auto failure = failureOfRun([&] { sent = engine->evaluate(std::string_view("benchTextAppends(benchTextUpdates)")); });
    if (!failure.empty() || sent != kAppends + 1) {
      state.SkipWithError(failure.empty() ? "the runtime missed updates" : failure.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}

void BM_RuntimeTextAppendsInNode(benchmark::State& state) {
  reportNodeRuns(state, nodeOutput(textAppendsArguments("run") + " " + TANDREL_BENCH_ENTRYPOINT + " " +
                                   TANDREL_BENCH_APPENDS_JS + " " + std::to_string(state.max_iterations)));
}

// The thread applied by the script alone, in the engine and in node.
void BM_RuntimeThreadOpenInEngine(benchmark::State& state) {
  auto engine = loadedEngine();
  const auto given =
      failureOfRun([&] { engine->evaluate("var benchThread = [" + tandrel::Json(threadUpdate()).dump() + "];"); });
  if (!given.empty()) {
    state.SkipWithError(given.c_str());
    return;
  }
  for (auto _ : state) {
    tandrel::Json sent;
    const auto failure = failureOfRun([&] { sent = engine->evaluate(std::string_view("benchTextAppends(benchThread)")); });
    if (!failure.empty() || sent != 1) {
      state.SkipWithError(failure.empty() ? "the runtime missed the thread" : failure.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RuntimeThreadOpenInNode(benchmark::State& state) {
  reportNodeRuns(state, nodeOutput(textAppendsArguments("thread-run", kThreadMessages) + " " +
                                   TANDREL_BENCH_ENTRYPOINT + " " + TANDREL_BENCH_APPENDS_JS + " " +
                                   std::to_string(state.max_iterations)),
                 1);
}

tandrel::VornSchema threadSchema() {
  using namespace tandrel;
  return VornSchema(
      {
          ElementType("thread", {std::make_shared<ChildProperty>("messages", std::vector<std::string>{"message"})}),
          ElementType("message", {std::make_shared<ValueProperty>("author", SimpleValue::string),
                                  std::make_shared<ChildProperty>("content", std::vector<std::string>{"text"})}),
          ElementType("text", {}),
      },
      "thread");
}

std::shared_ptr<tandrel::studio::DocumentRuntimeImpl> startedRuntime() {
  auto runtime = std::make_shared<tandrel::studio::DocumentRuntimeImpl>(
      [] { return tandrel::async::Future<QString>::value(readText(TANDREL_BENCH_ENTRYPOINT)); });
  auto started = runtime->initialize();
  tandrel::async::drainMicrotasks();
  if (!started.isDone() || started.hasError()) throw std::runtime_error("the runtime did not start");
  return runtime;
}

// Element edits through the bridge: each append is one evaluation, its change
// delta comes back to the mirror before the edit returns.
void BM_RuntimeAppendsEndToEnd(benchmark::State& state) {
  auto runtime = startedRuntime();
  auto previous = tandrel::installDocumentRuntime(runtime);
  std::size_t payloads = 0;
  for (auto _ : state) {
    auto document = tandrel::VornDocument::create(threadSchema(), [&](const std::string&) { ++payloads; });
    const auto& root = document->root();
    for (int i = 0; i < kAppends; ++i) root->createChildElement("message", tandrel::Json{{"author", "agent"}});
    state.PauseTiming();
    if (root->children().size() != std::size_t(kAppends)) state.SkipWithError("the mirror lost appends");
    document.reset();
    state.ResumeTiming();
  }
  tandrel::installDocumentRuntime(previous);
  state.SetItemsProcessed(state.iterations() * kAppends);
  state.counters["payloads"] = double(payloads);
}

// The room's text appends through the bridge, one evaluation per update, the
// text deltas applied to the mirror's text before the call returns.
void BM_RuntimeTextAppendsEndToEnd(benchmark::State& state) {
  auto runtime = startedRuntime();
  auto previous = tandrel::installDocumentRuntime(runtime);
  std::vector<std::string> updates;
  for (const auto& update : textUpdates()) updates.push_back(update.get<std::string>());
  std::size_t changes = 0;
  for (auto _ : state) {
    auto document = tandrel::VornDocument::create(threadSchema(), [](const std::string&) {});
    auto listening = document->listenChanges([&](const tandrel::Json&) { ++changes; });
    for (const auto& update : updates) runtime->applyBackendChanges(update, document->documentID());
    state.PauseTiming();
    const auto element = document->root()->getNodeByID("t0");
    const auto* text = element && !element->children().empty() ? element->children().front()->asText() : nullptr;
    // Each word is six code units.
    if (text == nullptr || text->text().size() != 6 * kAppends) state.SkipWithError("the mirror lost text appends");
    listening = {};
    document.reset();
    state.ResumeTiming();
  }
  tandrel::installDocumentRuntime(previous);
  state.SetItemsProcessed(state.iterations() * kAppends);
  state.counters["changes"] = double(changes);
}

// Opening a thread through the bridge: the room's whole-thread update
// applied, the mirror holding every message when the call returns. This
// is what the thread's screen waits for on its own thread.
void BM_RuntimeThreadOpenEndToEnd(benchmark::State& state) {
  auto runtime = startedRuntime();
  auto previous = tandrel::installDocumentRuntime(runtime);
  for (auto _ : state) {
    auto document = tandrel::VornDocument::create(threadSchema(), [](const std::string&) {});
    runtime->applyBackendChanges(threadUpdate(), document->documentID());
    state.PauseTiming();
    if (document->root()->children().size() != std::size_t(kThreadMessages)) state.SkipWithError("the mirror lost messages");
    document.reset();
    state.ResumeTiming();
  }
  tandrel::installDocumentRuntime(previous);
}

// Opening the thread as the sync client does: its state merges on the
// runtime's worker while the loop keeps turning. Real time until the mirror
// holds every message; "longest_turn_ms" is the longest the loop's thread
// was busy at a stretch (its CPU time: the merge's start, the deltas applied
// to the mirror), "loop_cpu_ms" all it spent.
void BM_RuntimeThreadOpenOnWorker(benchmark::State& state) {
  auto runtime = startedRuntime();
  auto previous = tandrel::installDocumentRuntime(runtime);
  double longest = 0;
  double loop = 0;
  for (auto _ : state) {
    auto document = tandrel::VornDocument::create(threadSchema(), [](const std::string&) {});
    tandrel::async::Future<void> opened;
    const auto turns = tandrel::bench::turnLoopUntil(
        [&] { opened = runtime->applyBackendChangesLater(threadUpdate(), document->documentID()); },
        [&] { return opened.isDone(); });
    state.PauseTiming();
    longest = std::max(longest, turns.longestMs);
    loop += turns.totalMs;
    if (opened.hasError() || document->root()->children().size() != std::size_t(kThreadMessages)) {
      state.SkipWithError("the mirror lost messages");
    }
    document.reset();
    state.ResumeTiming();
  }
  tandrel::installDocumentRuntime(previous);
  state.SetItemsProcessed(state.iterations());
  state.counters["longest_turn_ms"] = longest;
  state.counters["loop_cpu_ms"] = loop / double(state.iterations());
}

void BM_RuntimeScriptLoad(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(startedRuntime());
}

BENCHMARK(BM_RuntimeAppendsInEngine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RuntimeAppendsInNode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_RuntimeAppendsEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RuntimeTextAppendsInEngine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RuntimeTextAppendsInNode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_RuntimeTextAppendsEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RuntimeThreadOpenInEngine)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RuntimeThreadOpenInNode)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_RuntimeThreadOpenEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RuntimeThreadOpenOnWorker)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RuntimeScriptLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return tandrel::bench::runBenchmarksWithRatios(argc, argv,
                                                 {{"BM_RuntimeAppendsInEngine", "BM_RuntimeAppendsInNode"},
                                                  {"BM_RuntimeTextAppendsInEngine", "BM_RuntimeTextAppendsInNode"},
                                                  {"BM_RuntimeThreadOpenInEngine", "BM_RuntimeThreadOpenInNode"},
                                                  {"BM_RuntimeThreadOpenOnWorker", "BM_RuntimeThreadOpenInNode"}});
}
