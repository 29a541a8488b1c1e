// The thread viewport over a long thread: 10 000 synthetic rows of mixed
// heights in a 1000 × 800 body on the offscreen platform. The first paint
// of a new body, and frames while the wheel scrolls it step by step (60
// pixels a notch) from the newest end back into the thread and forward
// again. The first paint is making, showing and drawing a new body. A frame is the wheel event (the body lays out the rows in view,
// making and measuring those that come in) and a synchronous repaint of the
// body with its rows. The widgets alive after each frame are counted against
// the rows in view plus the margin.

#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/chat/views/synthetic_rows.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace tandrel;
using namespace tandrel::chat;

constexpr int kRows = 10'000;
const QSize kBody(1000, 800);
const std::vector<int> kHeights = {44, 120, 68, 300, 90, 52, 180};

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::unique_ptr<ChatThreadViewportBody> showBody(testing::SyntheticRows& rows, ThreadScrollController& scroll) {
  auto body = std::make_unique<ChatThreadViewportBody>(
      ChatThreadViewportBody::Params{.rows = &rows, .scrollController = &scroll, .bottomSpacerHeight = 20});
  body->resize(kBody);
  body->show();
  return body;
}

// The most rows a view of this height and margin can hold at once.
int rowsInViewPlusMargin() {
  const int shortest = *std::min_element(kHeights.begin(), kHeights.end());
  return (kBody.height() + 2 * ChatThreadViewportBody::kCacheMargin) / shortest + 2;
}

void BM_FirstPaint(benchmark::State& state) {
  testing::SyntheticRows rows(kRows, kHeights);
  ThreadScrollController scroll;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto body = showBody(rows, scroll);
    // Drawn whether or not the platform has exposed the window yet.
    const QPixmap drawn = body->grab();
    benchmark::DoNotOptimize(drawn.cacheKey());
    state.SetIterationTime(millisSince(start) / 1000.0);
    state.PauseTiming();
    body.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WheelStepFrame(benchmark::State& state) {
  testing::SyntheticRows rows(kRows, kHeights);
  ThreadScrollController scroll;
  auto body = showBody(rows, scroll);
  body->repaint();
  QApplication::processEvents();
  const int bound = rowsInViewPlusMargin();
  double worst = 0;
  int mostAlive = 0;
  int direction = 1;  // back into the thread first
  std::int64_t frames = 0;
  for (auto _ : state) {
    if (body->scrollOffset() >= body->maxScrollExtent()) direction = -1;
    if (body->scrollOffset() <= 0) direction = 1;
    const QPointF at(kBody.width() / 2.0, kBody.height() / 2.0);
    QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120 * direction), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    const auto start = std::chrono::steady_clock::now();
    QApplication::sendEvent(body.get(), &wheel);
    body->repaint();
    const double took = millisSince(start);
    worst = std::max(worst, took);
    mostAlive = std::max(mostAlive, body->liveRowCount());
    state.SetIterationTime(took / 1000.0);
    ++frames;
  }
  state.counters["worst_ms"] = worst;
  state.counters["widgets_alive_max"] = mostAlive;
  state.counters["rows_in_view_plus_margin"] = bound;
  state.counters["rows_made_per_frame"] = double(rows.created) / double(frames + 1);
  if (mostAlive > bound) state.SkipWithError("more widgets alive than rows in view plus the margin");
}
BENCHMARK(BM_WheelStepFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

}  // namespace
