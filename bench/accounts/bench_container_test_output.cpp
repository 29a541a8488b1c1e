// The container test dialog under 1 MB/s of prefixed log output for 10 s,
// offscreen: every 16 ms frame hands the dialog the chunks that arrived in
// it (cut at arbitrary places, prefixes too), as the log's subscription
// would, and the terminal view is painted. Goals: every frame's output is on
// screen by the end of its frame (shown within 100 ms of arrival), no frame
// over 16 ms, and the terminal keeps no more than its scroll-back.

#include "components/ui/dialog.h"
#include "components/ui/studio_fonts.h"
#include "devtools/views/terminal_view.h"
#include "support/bench_main.h"
#include "support/bench_widgets.h"
#include "tandrel_studio/accounts/scheduled_task_container_test_dialog.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace {

using namespace tandrel;
using studio::ScheduledTaskContainerTestDialog;

QString benchContainerLog(qsizetype size) {
  QString out;
  out.reserve(size + 256);
  for (int i = 0; out.size() < size; ++i) {
    out += QStringLiteral("2024-01-01T00:%1:%2.%3Z %4 F \x1b[3%5m%6\x1b[0m GET /rooms/ops/files 200 in %7 ms caf\u00e9\n")
               .arg(i / 60 % 60, 2, 10, QChar('0'))
               .arg(i % 60, 2, 10, QChar('0'))
               .arg(i % 1000, 3, 10, QChar('0'))
               .arg(i % 5 ? QStringLiteral("stdout") : QStringLiteral("stderr"))
               .arg(1 + i % 6)
               .arg(i, 8, 10, QChar('0'))
               .arg(i % 97);
  }
  out.truncate(size);
  return out;
}

void BM_ContainerTestOutput(benchmark::State& state) {
  constexpr int kFrames = 625;                  // 10 s of 16 ms frames
  constexpr qsizetype kBytesPerFrame = 16'000;  // 1 MB/s
  const QString log = benchContainerLog(kFrames * kBytesPerFrame);
  auto& top = tandrel::bench::themedWindow();
  top.show();
  for (auto _ : state) {
    studio::ContainerTestState running;
    running.status = QStringLiteral("Running");
    running.containerId = QStringLiteral("c8f1a2b3c4d5");
    auto* dialog = ScheduledTaskContainerTestDialog::openPreview(&top, QStringLiteral("ops"), running);
    auto* body = dynamic_cast<ScheduledTaskContainerTestDialog*>(dialog->body());
    QCoreApplication::processEvents();
    tandrel::bench::FrameTimes frames;
    qsizetype at = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      QElapsedTimer timer;
      timer.start();
      // A frame's output comes as a few chunks cut anywhere.
      const qsizetype end = std::min(log.size(), at + kBytesPerFrame);
      while (at < end) {
        const qsizetype piece = std::min<qsizetype>(end - at, 1000 + (at * 7919) % 5000);
        body->appendLog(log.mid(at, piece));
        at += piece;
      }
      QCoreApplication::processEvents();
      tandrel::bench::drawOnce(*body->terminalView());
      frames.add(double(timer.nsecsElapsed()) / 1e6);
    }
    frames.report(state);
    state.counters["scrollback_lines"] = body->terminal().scrollbackSize();
    state.counters["scrollback_limit"] = body->terminal().scrollbackLimit();
    dialog->dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace

BENCHMARK(BM_ContainerTestOutput)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  (void)tandrel::studio::loadStudioFonts(QStringLiteral(TANDREL_BENCH_FONTS_DIR));
  return tandrel::bench::runBenchmarks(argc, argv);
}
