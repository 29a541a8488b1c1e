// The terminal and the container views, offscreen:
// - BM_TerminalThroughput: 64 MiB of mixed coloured text through the
//   terminal emulator (its text lane, libvterm for the rest) and the view,
//   painted once per 16 ms of work (MB/s, the longest stretch the loop was
//   busy between two frames, what the frames took and how many glyphs they
//   copied rather than drew; goals: at least 150 MB/s, never over 50 ms);
// - BM_TerminalReplay: the 8 MiB an exec session keeps, replayed into a new
//   emulator and view and painted (goal: under 200 ms);
// - BM_ContainerLogs: 10 000 lines a second for 10 s of 16 ms frames into
//   the container log list (goal: no frame over 16 ms);
// - BM_ContainerTick: a tick of 200 containers into a new table: the
//   listing's JSON read, sorted, the table's rows set (with the buttons the
//   container table gives each row) and painted (goal: under 20 ms).

#include "components/ui/studio_fonts.h"
#include "devtools/container_formats.h"
#include "devtools/terminal_emulator.h"
#include "devtools/views/container_logs.h"
#include "devtools/views/developer_table.h"
#include "devtools/views/terminal_view.h"
#include "support/bench_main.h"
#include "support/bench_widgets.h"
#include "tandrel/services/containers_records.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QListView>

#include <algorithm>

namespace {

using namespace tandrel;
using namespace tandrel::devtools;

QByteArray benchTerminalText(qsizetype size) {
  QByteArray out;
  out.reserve(size + 256);
  for (int i = 0; out.size() < size; ++i) {
    out += "\x1b[3" + QByteArray::number(1 + i % 7) + "m" + QByteArray::number(i).rightJustified(7, '0') +
           "\x1b[0m GET /rooms/ops/files \x1b[1;32m200\x1b[0m in \x1b[38;5;244m12 ms\x1b[0m caf\xc3\xa9 "
           "\x1b[4mdone\x1b[24m\r\n";
  }
  out.truncate(size);
  return out;
}

void BM_TerminalThroughput(benchmark::State& state) {
  constexpr qsizetype kTotal = 64 * 1024 * 1024;
  constexpr qsizetype kChunk = 64 * 1024;
  const QByteArray text = benchTerminalText(kTotal);
  auto& top = tandrel::bench::themedWindow();
  for (auto _ : state) {
    TerminalEmulator terminal(120, 40, TerminalTheme::palette());
    TandrelTerminalView view(terminal, true, QMargins(16, 16, 16, 16), false, &top);
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();
    QElapsedTimer all;
    all.start();
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    double longestBusy = 0;
    double painting = 0;
    double longestPaint = 0;
    int frames = 0;
    for (qsizetype at = 0; at < kTotal; at += kChunk) {
      terminal.write(QByteArrayView(text).sliced(at, std::min(kChunk, kTotal - at)));
      if (sinceFrame.nsecsElapsed() >= 16'000'000) {
        QElapsedTimer paint;
        paint.start();
        tandrel::bench::drawOnce(view);
        const double paintMs = double(paint.nsecsElapsed()) / 1e6;
        painting += paintMs;
        longestPaint = std::max(longestPaint, paintMs);
        ++frames;
        longestBusy = std::max(longestBusy, double(sinceFrame.nsecsElapsed()) / 1e6);
        sinceFrame.restart();
      }
    }
    tandrel::bench::drawOnce(view);
    const double seconds = double(all.nsecsElapsed()) / 1e9;
    state.counters["MB_per_s"] = double(kTotal) / 1e6 / seconds;
    state.counters["longest_busy_ms"] = longestBusy;
    state.counters["frames"] = frames;
    // What the frames cost of it.
    state.counters["paint_ms"] = painting;
    state.counters["longest_paint_ms"] = longestPaint;
    // Of the glyphs painted, those copied from an earlier drawing.
    state.counters["glyphs_copied"] = double(view.glyphsCopied());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kTotal);
}

void BM_TerminalReplay(benchmark::State& state) {
  constexpr qsizetype kKept = 8 * 1024 * 1024;
  const QByteArray text = benchTerminalText(kKept);
  std::vector<QByteArray> chunks;
  for (qsizetype at = 0; at < kKept; at += 16 * 1024) chunks.push_back(text.mid(at, 16 * 1024));
  auto& top = tandrel::bench::themedWindow();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    TerminalEmulator terminal(120, 40, TerminalTheme::palette());
    for (const auto& chunk : chunks) terminal.write(chunk);
    TandrelTerminalView view(terminal, true, QMargins(16, 16, 16, 16), false, &top);
    view.resize(1000, 700);
    view.show();
    tandrel::bench::drawOnce(view);
    state.counters["replay_ms"] = double(timer.nsecsElapsed()) / 1e6;
  }
}

void BM_ContainerLogs(benchmark::State& state) {
  constexpr int kFrames = 625;
  constexpr int kLinesPerFrame = 160;  // 10 000 a second
  auto& top = tandrel::bench::themedWindow();
  for (auto _ : state) {
    ContainerLogStream* stream = nullptr;
    tandrel::bench::FrameTimes frames;
    QWidget host(&top);
    host.resize(1000, 600);
    host.show();
    // The frames hand their lines over as the log's subscription would.
    stream = new ContainerLogStream(&host);
    stream->resize(1000, 600);
    stream->show();
    QCoreApplication::processEvents();
    int next = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      QElapsedTimer timer;
      timer.start();
      for (int i = 0; i < kLinesPerFrame; ++i, ++next) {
        stream->append(QStringLiteral("\x1b[32mINFO\x1b[0m request %1 served in \x1b[1m%2 ms\x1b[0m caf\u00e9")
                                   .arg(next)
                                   .arg(next % 97));
      }
      stream->flushPending();
      QCoreApplication::processEvents();
      tandrel::bench::drawOnce(*stream);
      frames.add(double(timer.nsecsElapsed()) / 1e6);
    }
    frames.report(state);
    state.counters["lines_kept"] = stream->lineCount();
  }
}

void BM_ContainerTick(benchmark::State& state) {
  Json listing = Json::array();
  for (int i = 0; i < 200; ++i) {
    listing.push_back({{"id", "c" + std::to_string(i * 7919 % 1000) + "abcdef012345"},
                       {"image", "tandrel/cli:" + std::to_string(i % 9)},
                       {"name", "worker-" + std::to_string((i * 31) % 200)},
                       {"ports", Json::array({{{"container_port", 8080}, {"host_port", 30000 + i}}})},
                       {"started_by", {{"id", "p"}, {"name", i % 3 ? "ada" : "scheduler"}}},
                       {"state", i % 10 ? "RUNNING" : "EXITED"},
                       {"private", i % 4 == 0},
                       {"stats", {{"cpu_usage_nano_cores", 250'000'000 + i}, {"memory_usage_bytes", 1 << 20}}}});
  }
  const std::string wire = Json{{"containers", listing}}.dump();
  auto& top = tandrel::bench::themedWindow();
  std::vector<double> ticks;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const Json parsed = Json::parse(wire);
    std::vector<RoomContainer> containers;
    for (const auto& item : parsed["containers"]) containers.push_back(RoomContainer::fromJson(item));
    sortContainers(containers);
    auto* table = new DeveloperDataTable({fixedTextColumn({}, 54), fixedTextColumn("Status", 120),
                                          fixedTextColumn("Name", 140), flexTextColumn("Image"),
                                          fixedTextColumn("Ports", 200), fixedTextColumn("Started by", 100),
                                          DeveloperTableColumn{{}, -1, nullptr}},
                                         &top);
    table->resize(1000, 600);
    std::vector<DeveloperTableRow> rows;
    rows.reserve(containers.size());
    for (const auto& container : containers) {
      const QString name = containerShownName(container);
      DeveloperTableRow row;
      row.key = container.id;
      row.cells = {controlCell(),
                   textCell(formatContainerState(container)),
                   container.private_ ? iconTextCell(0xE10B, 16, name) : textCell(name),
                   textCell(QString::fromStdString(container.image)),
                   textCell(formatContainerPorts(container)),
                   textCell(QString::fromStdString(container.startedBy.name)),
                   controlCell()};
      row.makeControls = []() -> std::vector<DeveloperTableControl> {
        auto* actions = new QWidget;
        auto* buttons = new QHBoxLayout(actions);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(0);
        for (const char* tooltip : {"Logs", "Stop", "Delete"}) buttons->addWidget(tableIconButton(0xE0EC, [] {}, tooltip));
        return {{0, tableIconButton(0xE0EC, [] {}, "Run"), 0}, {6, actions, 0}};
      };
      rows.push_back(std::move(row));
    }
    table->setRows(std::move(rows));
    table->show();
    tandrel::bench::drawOnce(*table);
    ticks.push_back(double(timer.nsecsElapsed()) / 1e6);
    delete table;
  }
  // The first one also pays the first use of the fonts and the style.
  state.counters["first_tick_ms"] = ticks.front();
  std::vector<double> later(ticks.begin() + 1, ticks.end());
  if (later.empty()) return;
  std::sort(later.begin(), later.end());
  state.counters["median_later_tick_ms"] = later[later.size() / 2];
  state.counters["slowest_later_tick_ms"] = later.back();
}

}  // namespace

BENCHMARK(BM_TerminalThroughput)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TerminalReplay)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ContainerLogs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ContainerTick)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  // Without it the terminal falls back along its families, as no
  // installation of the application does.
  (void)tandrel::studio::loadStudioFonts(QStringLiteral(TANDREL_BENCH_FONTS_DIR));
  return tandrel::bench::runBenchmarks(argc, argv);
}
