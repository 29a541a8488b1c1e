// Event lines on the offscreen platform: converting 1 MiB of coloured
// terminal output (captured here from ls, grep and git) to styled text, and
// a thread of 2 000 command events with ten log lines each: the feed
// opened (make, show, draw the rows in view) and every one of its rows made
// as scrolling through the whole thread would.

#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/feed/event_line.h"
#include "conversation/elements/thread_elements.h"
#include "conversation/tool_calls/ansi_text_span.h"
#include "support/bench_widgets.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/thread_document_schema.h"
#include "tandrel/documents/document.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace tandrel;
using namespace tandrel::chat;

// With kLogsPerEvent this makes 2 000 × 10 = 20 000 log elements, built before the timed loops
// start.
constexpr int kEvents = 2'000;
constexpr int kLogsPerEvent = 10;
constexpr qsizetype kOutputBytes = 1 << 20;
const QSize kFeed(1000, 800);

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Blocks for up to 30 s. The result of the wait is not checked: a program that cannot start gives
// an empty array, so its sample is simply absent. Error output follows standard output as a block,
// not interleaved as a terminal would show it.
QByteArray outputOf(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(30000);
  return process.readAllStandardOutput() + process.readAllStandardError();
}

// Real coloured output, repeated up to 1 MiB.
const QString& capturedOutput() {
  // The static makes the programs run once, on the first call; BM_AnsiToTextSpan calls this ahead
  // of its loop, so the processes are not in the measured time.
  static const QString output = [] {
    QByteArray sample = outputOf("ls", {"--color=always", "-l", "/usr/bin", "/usr/lib"});
    sample += outputOf("grep", {"--color=always", "-rn", "-m", "400", "include", "/usr/include/stdio.h",
                                "/usr/include/stdlib.h", "/usr/include/string.h"});
    sample += outputOf("git", {"-C", QString::fromLatin1(TANDREL_SOURCE_DIR), "-c", "color.ui=always", "log", "-p",
                               "-n", "20"});
    // An empty sample would keep the loop below from ever growing `bytes`, so it would not end.
    if (sample.isEmpty()) sample = "\x1b[01;34mdir\x1b[0m \x1b[01;32mrun.sh\x1b[0m\n";
    QByteArray bytes;
    while (bytes.size() < kOutputBytes) bytes += sample;
    // The cut can fall inside an escape sequence or a multi-byte character; fromUtf8 puts a
    // replacement character for an incomplete one.
    bytes.truncate(kOutputBytes);
    return QString::fromUtf8(bytes);
  }();
  return output;
}

void BM_AnsiToTextSpan(benchmark::State& state) {
  const QString& output = capturedOutput();
  for (auto _ : state) {
    const AnsiTextSpan span = ansiToTextSpan(output);
    benchmark::DoNotOptimize(span.runs.data());
  }
  // Counts UTF-8 bytes before decoding, not the QString's UTF-16 units.
  state.SetBytesProcessed(state.iterations() * kOutputBytes);
}
BENCHMARK(BM_AnsiToTextSpan)->Unit(benchmark::kMillisecond);

// Member order matters: the runtime is made before the document and outlives it, and `list` is
// initialised through `document`.
struct EventThread {
  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document = VornDocument::create(testing::threadDocumentSchema(), [](const std::string&) {});
  VornElementPtr list = document->root()->createChildElement("messages");

  EventThread() {
    const char* const commands[] = {"npm test", "cmake --build build -j3", "git status --short", "ls -la src"};
    for (int i = 0; i < kEvents; ++i) {
      // Commands repeat every four events: i = 5 gives 5 % 4 = 1, the cmake line, under item id
      // "call-5".
      auto event = list->createChildElement(
          "event", Json{{"kind", "exec"}, {"state", "completed"}, {"item_id", "call-" + std::to_string(i)},
                        {"headline", std::string("Ran ") + commands[i % 4]}, {"preview", commands[i % 4]}});
      for (int k = 0; k < kLogsPerEvent; ++k) {
        // With ten logs, k = 9 is the last, so each event has nine stdout lines and one stderr
        // line; the times run from 10ms to 19ms.
        event->createChildElement(
            "log", Json{{"source", k == 9 ? "stderr" : "stdout"},
                        {"text", "\x1b[32m✓\x1b[0m step " + std::to_string(k) + " of \x1b[1m" + std::to_string(i) +
                                     "\x1b[22m done in \x1b[33m" + std::to_string(10 + k) + "ms\x1b[0m"}});
      }
    }
  }
  [[nodiscard]] std::vector<VornElementPtr> entries() const { return threadEntryElements(*document->root()); }
};

void BM_OpenEventFeed(benchmark::State& state) {
  EventThread thread;
  // Declared outside the loop because each feed gets a raw pointer to it and must be gone first.
  ThreadScrollController scroll;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ChatThreadMessages::Params params;
    params.path = "bench.thread";
    params.scrollController = &scroll;
    params.messages = thread.entries();
    params.showCompletedToolCalls = true;
    auto feed = std::make_unique<ChatThreadMessages>(std::move(params));
    feed->resize(kFeed);
    feed->show();
    // Delivers the pending show and layout events, so their cost falls inside the timed span.
    QApplication::processEvents();
    bench::drawOnce(*feed);
    state.SetIterationTime(secondsSince(start));
    state.PauseTiming();
    // Teardown comes after the time is reported, and its events are drained here so that they
    // don't run in the next iteration's measurement.
    feed.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenEventFeed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Every row of the thread made, measured at the feed's width and let go,
// as scrolling through the whole thread does (the viewport keeps only the
// rows in view, and the event loop turns between frames).
void BM_BuildAllEventLines(benchmark::State& state) {
  EventThread thread;
  const auto entries = thread.entries();
  QWidget parent;
  parent.resize(kFeed);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Shared by the rows of one pass and made anew for each, so a pass starts with no decisions
    // from the one before.
    auto decisions = std::make_shared<EventLineDecisions>();
    int height = 0;
    int made = 0;
    for (const auto& entry : entries) {
      auto line = std::make_unique<EventLine>(
          EventLine::Params{entry, nullptr, "bench.thread", true, std::nullopt, {}, std::nullopt, decisions}, &parent);
      height += line->heightForWidth(kFeed.width());
      line.reset();
      // Runs after rows 20, 40, 60 and so on, once the current row is destroyed.
      if (++made % 20 == 0) QCoreApplication::sendPostedEvents();
    }
    // Handles what the rows since the last multiple of 20 posted, still within the timed span.
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(height);
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(BM_BuildAllEventLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
