// A folder of 10 000 small files dropped on a file drop area (offscreen):
// how long the event loop stalls at most while the folder is listed and
// handed over, how soon the first file's content starts to be read (its
// upload starting), and how long the whole drop takes. The large-folder
// question is answered at once. Goals: no stall above 16 ms, the first file
// within 200 ms of the drop.

#include "async/clock.h"
#include "components/chat/composer/file_drop_area.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

using namespace tandrel;
using namespace tandrel::chat;

constexpr int kFiles = 10000;

QString makeFolder(const QTemporaryDir& dir) {
  const QString root = dir.path() + "/project";
  for (int i = 0; i < kFiles; ++i) {
    // Folders of 100 files, ten levels of names each.
    const QString path = QStringLiteral("%1/src/m%2/f%3.txt").arg(root).arg(i / 100).arg(i);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the folder");
    file.write("small file\n");
  }
  return root;
}

void BM_DropFolderOf10000Files(benchmark::State& state) {
  QTemporaryDir dir;
  const QString root = makeFolder(dir);
  double worstStall = 0;
  double firstRead = 0;
  for (auto _ : state) {
    int handed = 0;
    std::optional<double> firstChunkAt;
    std::vector<Subscription> reading;
    QElapsedTimer clock;
    FileDropArea area(new QLabel("thread"),
                      [&](const QString&, async::Stream<QByteArray> stream, std::optional<std::int64_t>) {
                        ++handed;
                        // The upload listens at once; the first file's first
                        // chunk is the upload starting.
                        if (handed == 1) {
                          reading.push_back(stream.listen([&](const QByteArray&) {
                            if (!firstChunkAt) firstChunkAt = clock.nsecsElapsed() / 1e6;
                          }));
                        }
                        return async::readyFuture();
                      },
                      true);
    area.setFolderConfirmation([](const FolderDropPayload&) { return async::Future<bool>::value(true); });
    // A 1 ms ticker: the largest gap between its ticks is the worst stall.
    double lastTick = 0;
    double stall = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const double now = clock.nsecsElapsed() / 1e6;
      stall = std::max(stall, now - lastTick);
      lastTick = now;
    });
    clock.start();
    ticker.start();
    auto drop = area.dropUrls({QUrl::fromLocalFile(root)});
    while (!drop.isDone() || !firstChunkAt) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    ticker.stop();
    if (handed != kFiles) state.SkipWithError("not every file was handed over");
    worstStall = std::max(worstStall, stall);
    firstRead = std::max(firstRead, *firstChunkAt);
  }
  state.counters["worst_stall_ms"] = worstStall;
  state.counters["first_file_ms"] = firstRead;
}
// The same ticker with nothing else to do: what the machine itself stalls.
void BM_IdleLoop(benchmark::State& state) {
  double worstStall = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    double lastTick = 0;
    double stall = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const double now = clock.nsecsElapsed() / 1e6;
      stall = std::max(stall, now - lastTick);
      lastTick = now;
    });
    clock.start();
    ticker.start();
    while (clock.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    worstStall = std::max(worstStall, stall);
  }
  state.counters["worst_stall_ms"] = worstStall;
}
BENCHMARK(BM_IdleLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK(BM_DropFolderOf10000Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
