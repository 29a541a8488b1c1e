// The document runtime script in the application's JavaScript engine, beside
// the same script in node in the same run: 10 000 messages appended to a
// document one edit at a time (runtime_appends.js, evaluated once per run in
// each engine), the same appends end to end through element edits with the
// change deltas back to the document's mirror, and the script's load time.
// Judged: the engine's appends against node's.

#include "async/event_loop.h"
#include "session/documents/document_runtime_impl.h"
#include "support/bench_ratios.h"
#include "tandrel/documents/document.h"
#include "tandrel/documents/runtime.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int kAppends = 10000;

QString readText(const char* path) {
  QFile file(QString::fromUtf8(path));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("cannot read ") + path);
  return QString::fromUtf8(file.readAll());
}

// An engine prepared as the bridge prepares its own (a name for the global
// object), with the appends' helpers and the runtime script evaluated.
std::unique_ptr<QJSEngine> loadedEngine() {
  auto engine = std::make_unique<QJSEngine>();
  engine->globalObject().setProperty(QStringLiteral("globalThis"), engine->globalObject());
  const auto result = engine->evaluate(readText(TANDREL_BENCH_APPENDS_JS) + '\n' + readText(TANDREL_BENCH_ENTRYPOINT));
  if (result.isError()) throw std::runtime_error(result.toString().toStdString());
  return engine;
}

void BM_RuntimeAppendsInEngine(benchmark::State& state) {
  auto engine = loadedEngine();
  const QString run = QStringLiteral("benchAppends(%1)").arg(kAppends);
  for (auto _ : state) {
    const auto sent = engine->evaluate(run);
    if (sent.isError() || sent.toInt() == 0) {
      state.SkipWithError(sent.toString().toStdString().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}

// Node runs the appends as many times as this benchmark iterates; each run's
// own time is reported.
void BM_RuntimeAppendsInNode(benchmark::State& state) {
  const std::string command = std::string(TANDREL_BENCH_NODE) + " " + TANDREL_BENCH_NODE_DRIVER + " " +
                              TANDREL_BENCH_ENTRYPOINT + " " + TANDREL_BENCH_APPENDS_JS + " " +
                              std::to_string(kAppends) + " " + std::to_string(state.max_iterations);
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    if (pclose(pipe) != 0) output.clear();
  }
  const auto times = tandrel::Json::parse(output, nullptr, false);
  if (!times.is_array() || times.size() != std::size_t(state.max_iterations)) {
    state.SkipWithError("node did not run the appends");
    return;
  }
  std::size_t run = 0;
  for (auto _ : state) state.SetIterationTime(times[run++].get<double>() / 1000.0);
  state.SetItemsProcessed(state.iterations() * kAppends);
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

void BM_RuntimeScriptLoad(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(startedRuntime());
}

BENCHMARK(BM_RuntimeAppendsInEngine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RuntimeAppendsInNode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_RuntimeAppendsEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RuntimeScriptLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The bundle's hoisted declarations make the engine's compiler talk.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.compiler=false"));
  return tandrel::bench::runBenchmarksWithRatios(argc, argv,
                                                 {{"BM_RuntimeAppendsInEngine", "BM_RuntimeAppendsInNode"}});
}
