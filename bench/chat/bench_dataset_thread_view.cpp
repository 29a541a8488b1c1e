// The dataset thread's screen over a thread of 10 000 stored rows (1 000
// turns), offscreen in the themed window:
//
//   first paint: the rows installed, the screen brought up to date and one
//     frame drawn; counted: the row widgets made and the rows measured, and
//     apart the time from the rows installed to the frame drawn;
//   delta: one text delta of a streaming answer taken into the live rows, the
//     screen brought up to date and a frame drawn (what a frame costs while a
//     reply streams), beside the full rebuild: a new screen over the same
//     rows at each step;
//   scroll: a thread of 2 000 messages scrolled from top to bottom a screen
//     height at a time, a frame drawn at each step; reported: the mean and
//     the slowest frame, and the row widgets made on the way.
//
// Goals: first paint under 100 ms after the rows are installed
// (paint_after_install_ms) with only the rows in view made; under
// 8 ms per delta; every scroll frame under 16 ms.

#include "components/chat/dataset_threads/dataset_chat_thread_view.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "conversation/threads/chat_thread_controller.h"
#include "dataset_thread_bench_rows.h"
#include "support/bench_widgets.h"

#include <QApplication>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tandrel;
using namespace tandrel::chat;
using BenchClock = std::chrono::steady_clock;

double threadViewMillisSince(BenchClock::time_point start) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// A screen in the themed window over `rows`, brought up to date and drawn.
class ThreadScreen {
public:
  // Phases of the first paint, in milliseconds: the screen made, the rows
  // installed (each decoded and stored), and from there to the first frame.
  struct Phases {
    double made = 0;
    double installed = 0;
    double painted = 0;
  };
  explicit ThreadScreen(std::vector<DatasetThreadRow> rows, Phases* phases = nullptr) {
    auto start = BenchClock::now();
    QWidget& window = bench::themedWindow();
    if (!window.layout()) new QVBoxLayout(&window);
    window.show();
    DatasetChatThreadViewParams params;
    params.thread.threadPath = "tmp://bench/thread-view";
    params.thread.controller = &controller_;
    params.thread.agentName = "Analyst";
    params.showUsageFooter = true;
    view_ = new DatasetChatThreadView(std::move(params));
    window.layout()->addWidget(view_);
    if (phases) phases->made = threadViewMillisSince(std::exchange(start, BenchClock::now()));
    view_->state().finishFirstRowsLoad(std::move(rows));
    if (phases) phases->installed = threadViewMillisSince(std::exchange(start, BenchClock::now()));
    settle();
    if (phases) phases->painted = threadViewMillisSince(start);
  }
  ~ThreadScreen() {
    delete view_;
    QCoreApplication::processEvents();
  }
  ThreadScreen(const ThreadScreen&) = delete;
  ThreadScreen& operator=(const ThreadScreen&) = delete;

  // What the next frame would do: pending work run, the screen made current,
  // one frame drawn.
  void settle() {
    QCoreApplication::processEvents();
    view_->refreshNow();
    bench::drawOnce(bench::themedWindow());
  }

  [[nodiscard]] DatasetChatThreadView& view() const { return *view_; }
  [[nodiscard]] ChatThreadViewportBody& body() const { return *view_->body(); }

private:
  ChatThreadController controller_{nullptr};
  DatasetChatThreadView* view_ = nullptr;
};

void BM_FirstPaint(benchmark::State& state) {
  const auto rows = bench::storedThread(10'000);
  int made = 0;
  double measured = 0;
  ThreadScreen::Phases phases;
  double paintAfterInstall = 0;
  double slowestPaintAfterInstall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = rows;
    state.ResumeTiming();
    auto screen = std::make_unique<ThreadScreen>(std::move(copy), &phases);
    paintAfterInstall += phases.painted;
    slowestPaintAfterInstall = std::max(slowestPaintAfterInstall, phases.painted);
    made = screen->body().liveRowCount();
    measured = double(screen->body().measureCount());
    state.PauseTiming();
    screen.reset();  // the teardown is not the first paint's
    state.ResumeTiming();
  }
  // The goal's figure: from the rows installed to the first frame drawn.
  state.counters["paint_after_install_ms"] = paintAfterInstall / double(std::max<std::int64_t>(1, state.iterations()));
  state.counters["slowest_paint_after_install_ms"] = slowestPaintAfterInstall;
  state.counters["rows_made"] = made;
  state.counters["rows_measured"] = measured;
  state.counters["stored_rows"] = double(rows.size());
}

// One streaming answer after the stored rows, a word per delta.
class StreamingAnswer {
public:
  explicit StreamingAnswer(DatasetChatThreadState& thread) : thread_(thread) {}
  void delta() {
    ++count_;
    thread_.appendAgentRowText(" word", "live-answer", "message", std::string("final_answer"), "assistant",
                               std::string("Analyst"),
                               Timestamp::fromMicros(bench::kStart + 20'000'000'000 + count_ * 1000),
                               std::string("turn-live"));
  }

private:
  DatasetChatThreadState& thread_;
  std::int64_t count_ = 0;
};

void BM_StreamingDelta(benchmark::State& state) {
  ThreadScreen screen(bench::storedThread(10'000));
  StreamingAnswer answer(screen.view().state());
  const auto measuredBefore = screen.body().measureCount();
  double slowest = 0;
  for (auto _ : state) {
    const auto start = BenchClock::now();
    answer.delta();
    screen.settle();
    slowest = std::max(slowest, threadViewMillisSince(start));
  }
  state.counters["slowest_ms"] = slowest;
  state.counters["measured_per_delta"] =
      double(screen.body().measureCount() - measuredBefore) / double(std::max<std::int64_t>(1, state.iterations()));
}

// The same delta with the screen made again over every row at each step.
void BM_StreamingDeltaFullRebuild(benchmark::State& state) {
  auto rows = bench::storedThread(10'000);
  std::string text;
  for (auto _ : state) {
    state.PauseTiming();
    text += " word";
    auto copy = rows;
    copy.push_back(bench::benchRow(20'000, Json{{"kind", "message"},
                                                {"role", "assistant"},
                                                {"sender_name", "Analyst"},
                                                {"phase", "final_answer"},
                                                {"status", "in_progress"},
                                                {"text", text}}));
    state.ResumeTiming();
    auto screen = std::make_unique<ThreadScreen>(std::move(copy));
    benchmark::DoNotOptimize(screen->body().liveRowCount());
    state.PauseTiming();
    screen.reset();
    state.ResumeTiming();
  }
}

// About 2 000 feed rows (the stored turns' messages and tool calls), scrolled
// top to bottom a screen at a time.
void BM_ScrollTopToBottom(benchmark::State& state) {
  auto rows = bench::storedThread(3'400);
  ThreadScreen screen(std::move(rows));
  auto& body = screen.body();
  double slowest = 0;
  double total = 0;
  int frames = 0;
  const auto madeBefore = body.madeRowCount();
  for (auto _ : state) {
    body.jumpTo(0);
    screen.settle();
    const double step = std::max(1, body.height());
    for (double offset = 0; offset <= body.maxScrollExtent(); offset += step) {
      const auto start = BenchClock::now();
      body.jumpTo(offset);
      screen.settle();
      const double took = threadViewMillisSince(start);
      slowest = std::max(slowest, took);
      total += took;
      ++frames;
    }
  }
  state.counters["frames"] = frames;
  state.counters["mean_frame_ms"] = frames ? total / frames : 0;
  state.counters["slowest_frame_ms"] = slowest;
  state.counters["rows_alive"] = body.liveRowCount();
  // Row widgets made on the way (the others were taken over from rows gone).
  state.counters["widgets_made"] = double(body.madeRowCount() - madeBefore);
  state.counters["feed_rows"] = double(screen.view().rowKeys().size());
}

}  // namespace

BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StreamingDelta)->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(BM_StreamingDeltaFullRebuild)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrollTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(1);
