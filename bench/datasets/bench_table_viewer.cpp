// The table tab's viewer against the test dataset service on loopback, with
// "SELECT * FROM wide" over a table of 1 000 000 rows × 20 columns that the
// service makes batch by batch as they are pulled:
//
//   execute: from pressing Execute to the first rows in view painted;
//   cancel: Cancel pressed through the window while the result streams;
//     counted: the turns of the event loop from the click until the service
//     has the cancel (and the time);
//   scroll: the result scrolled through to its end a hundred screens at a
//     time; reported: the most bytes of batches the grid held and its rows
//     beside the SQL result's caps.
//
// Goals: first rows under 100 ms; the cancel within one turn; the bytes held
// bounded by the cache whatever the result's size.

#include "arrow/type_syntax.h"
#include "async/event_loop.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "support/bench_main.h"
#include "support/dataset_bench_room.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/rooms/datasets/views/table_viewer.h"
#include "tandrel_studio/rooms/documents/open_document.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::data_grid;
using namespace tandrel::testing;
using namespace std::chrono_literals;
using ViewerClock = std::chrono::steady_clock;

constexpr std::int64_t kViewerRows = 1'000'000;
// Generous: under callgrind a read up to the SQL caps takes minutes.
constexpr auto kViewerWait = 600s;
// A frame's rows, counted as a timed-out wait past this.
constexpr auto kViewerFrameWait = 60s;
const QString kSelectAll = QStringLiteral("SELECT * FROM wide");

double viewerMillisSince(ViewerClock::time_point start) {
  return std::chrono::duration<double, std::milli>(ViewerClock::now() - start).count();
}

ArrowSchema viewerWideSchema() {
  std::vector<ArrowField> fields{ArrowField("id", parseArrowDataType("utf8"), true)};
  const char* types[] = {"bool", "utf8", "int64", "float64"};
  for (int c = 1; c < 20; ++c) fields.emplace_back("c" + std::to_string(c), parseArrowDataType(types[c % 4]), true);
  return ArrowSchema(std::move(fields));
}

std::vector<ArrowValue> viewerWideRow(std::int64_t i) {
  std::vector<ArrowValue> row{"row-" + std::to_string(i)};
  for (int c = 1; c < 20; ++c) {
    switch (c % 4) {
      case 0: row.emplace_back((i + c) % 3 == 0); break;
      case 1: row.emplace_back("text " + std::to_string(i * 31 + c)); break;
      case 2: row.emplace_back(std::int64_t(i * c)); break;
      default: row.emplace_back(double(i) / double(c)); break;
    }
  }
  return row;
}

using ViewerRoom = tandrel::bench::DatasetBenchRoom;

std::unique_ptr<ViewerRoom> gViewerRoom;

ViewerRoom& viewerRoom() {
  if (!gViewerRoom) {
    gViewerRoom = std::make_unique<ViewerRoom>([](TestDatasetToolkit& toolkit) {
      toolkit.setBatchRows(256);
      toolkit.putGeneratedTable("wide", viewerWideSchema(), kViewerRows,
                                [](std::int64_t i) { return viewerWideRow(i); });
    });
  }
  return *gViewerRoom;
}

// The viewer over "wide" in a window, its generated query run and shown, and
// "SELECT * FROM wide" typed in place of it.
struct ShownViewer {
  ShownViewer() {
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    studio::TableViewerParams params;
    params.table = "wide";
    viewer = new studio::TableViewer(*viewerRoom().client, documents, std::move(params));
    layout->addWidget(viewer);
    window.show();
    pumpUntil([&] { return settled(); }, kViewerWait);
    viewer->sqlController().setText(kSelectAll);
    QApplication::processEvents();
  }
  ~ShownViewer() {
    delete viewer;
    QApplication::processEvents();
    async::drainMicrotasks();
  }

  [[nodiscard]] bool settled() const {
    auto* grid = viewer->grid();
    return grid && !grid->loader().isLoading() && rowsInViewHeld();
  }
  [[nodiscard]] bool rowsInViewHeld() const { return tandrel::bench::datasetRowsInViewHeld(viewer->grid()); }

  studio::DocumentsController documents;
  QWidget window;
  studio::TableViewer* viewer = nullptr;
};

// Execute, then the loop pumped until the first rows are in view; false when
// they did not come.
bool viewerExecuteAndShow(ShownViewer& shown) {
  const auto queriesBefore = viewerRoom().toolkit.sqlRequests().size();
  shown.viewer->runSql();
  if (!pumpUntil([&] {
        return viewerRoom().toolkit.sqlRequests().size() > queriesBefore && shown.viewer->grid() &&
               shown.viewer->grid()->loader().loadedRows() > 0 && shown.rowsInViewHeld();
      }, kViewerWait)) {
    return false;
  }
  shown.viewer->grid()->grid()->table().viewport()->repaint();
  return true;
}

// Reported beside the time: the service's share (answering the pulls:
// making or finding, packing and sending each batch) and the client's rest.
// The service's batches are made on the first run, before the timed ones,
// and sent again as stored: a real service serves stored columns.
void BM_ExecuteToFirstRowsPainted(benchmark::State& state) {
  ShownViewer shown;
  const auto coldStart = ViewerClock::now();
  if (!viewerExecuteAndShow(shown)) {
    state.SkipWithError("the first rows did not arrive");
    return;
  }
  const double coldMillis = viewerMillisSince(coldStart);
  double totalMillis = 0;
  double peerMillis = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto peerBefore = viewerRoom().toolkit.pullTime();
    const auto start = ViewerClock::now();
    if (!viewerExecuteAndShow(shown)) {
      state.SkipWithError("the first rows did not arrive");
      break;
    }
    const double millis = viewerMillisSince(start);
    state.SetIterationTime(millis / 1000.0);
    totalMillis += millis;
    peerMillis += std::chrono::duration<double, std::milli>(viewerRoom().toolkit.pullTime() - peerBefore).count();
    ++runs;
  }
  if (runs == 0) return;
  state.counters["first_run_ms"] = coldMillis;
  state.counters["service_ms"] = peerMillis / runs;
  state.counters["client_ms"] = (totalMillis - peerMillis) / runs;
}
BENCHMARK(BM_ExecuteToFirstRowsPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Turns of the event loop (each one pass of events, then the microtasks)
// until `done`, at most `most`.
int viewerTurnsUntil(const std::function<bool()>& done, int most = 10'000) {
  int turns = 0;
  while (!done() && turns < most) {
    QApplication::processEvents(QEventLoop::AllEvents);
    async::drainMicrotasks();
    ++turns;
  }
  return turns;
}

// Cancel is pressed (through the window) once the result streams: the
// client holds the query's id and the service is sending batches.
void BM_CancelReachesTheService(benchmark::State& state) {
  ShownViewer shown;
  int mostTurns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto queriesBefore = viewerRoom().toolkit.sqlRequests().size();
    shown.viewer->runSql();
    pumpUntil([&] {
      return viewerRoom().toolkit.sqlRequests().size() > queriesBefore && shown.viewer->grid() &&
             shown.viewer->grid()->loader().isStreaming() && shown.viewer->grid()->loader().loadedRows() > 0;
    }, kViewerWait);
    const auto cancelsBefore = viewerRoom().toolkit.cancelledQueries().size();
    state.ResumeTiming();
    const auto start = ViewerClock::now();
    click(shown.viewer->executeButton());
    const int turns =
        viewerTurnsUntil([&] { return viewerRoom().toolkit.cancelledQueries().size() != cancelsBefore; });
    state.SetIterationTime(viewerMillisSince(start) / 1000.0);
    mostTurns = std::max(mostTurns, turns);
    state.PauseTiming();
    pumpUntil([&] { return !shown.viewer->grid()->loader().isStreaming(); }, kViewerWait);
    state.ResumeTiming();
  }
  state.counters["most_turns"] = mostTurns;
}
BENCHMARK(BM_CancelReachesTheService)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ScrollThroughTheResult(benchmark::State& state) {
  ShownViewer shown;
  shown.viewer->runSql();
  pumpUntil([&] { return shown.viewer->grid() && shown.viewer->grid()->loader().loadedRows() > 0 && shown.rowsInViewHeld(); },
            kViewerWait);
  auto* grid = shown.viewer->grid();
  auto& table = grid->grid()->table();
  auto& vertical = table.scrollModel().verticalPosition();
  std::int64_t mostHeld = 0;
  double worst = 0;
  std::int64_t frames = 0;
  std::int64_t timedOut = 0;
  for (auto _ : state) {
    const double step = 100.0 * std::max(48, table.viewport()->height() - 48);
    for (double offset = 0;; offset += step) {
      const double end = vertical.maxScrollExtent();
      const double at = std::min(offset, end);
      const auto start = ViewerClock::now();
      vertical.jumpTo(at);
      table.viewport()->repaint();
      worst = std::max(worst, viewerMillisSince(start));
      ++frames;
      if (!pumpUntil([&] { return shown.rowsInViewHeld(); }, kViewerFrameWait)) ++timedOut;
      // An SQL result is held whole: its bytes are what was read.
      mostHeld = std::max(mostHeld, grid->loader().loadedBytes());
      if (at >= end && !grid->loader().isStreaming()) break;
      if (frames > 100'000) break;
    }
  }
  state.counters["frames"] = double(frames);
  state.counters["worst_frame_ms"] = worst;
  state.counters["rows_loaded"] = double(grid->loader().loadedRows());
  state.counters["rows_cap"] = double(grid->loader().limits().sqlRowCap);
  state.counters["held_MiB_most"] = double(mostHeld) / double(1 << 20);
  state.counters["cap_MiB"] = double(grid->loader().limits().sqlByteCap) / double(1 << 20);
  state.counters["waits_timed_out"] = double(timedOut);
}
BENCHMARK(BM_ScrollThroughTheResult)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  const int result = tandrel::bench::runBenchmarks(argc, argv);
  gViewerRoom.reset();
  async::drainMicrotasks();
  return result;
}
