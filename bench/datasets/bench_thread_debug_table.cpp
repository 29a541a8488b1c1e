// The thread debug table against the test dataset service on loopback: a
// thread table of 100 000 rows watched while "debug" is shown, then 200 live
// rows a second inserted for 5 s while frames end at 60 Hz.
//
//   first rows: from the table shown to the rows in view held and painted;
//   live: once the watch has sent its snapshot of the table, per frame, the
//     events taken and a frame drawn; reported: the
//     slowest frame, frames over 16 ms, and how many frames each inserted row
//     took to be counted among the grid's rows (goal: within one); the table
//     is larger than the grid's cache, so the grid holds the rows in view.

#include "arrow/type_syntax.h"
#include "async/event_loop.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "support/bench_main.h"
#include "support/dataset_bench_room.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/rooms/datasets/views/dataset_thread_debug_table.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::data_grid;
using namespace tandrel::testing;
using namespace std::chrono_literals;
using DebugClock = std::chrono::steady_clock;

constexpr std::int64_t kStoredRows = 100'000;
constexpr int kLiveRowsPerSecond = 200;
constexpr int kLiveSeconds = 5;

double debugMillisSince(DebugClock::time_point start) {
  return std::chrono::duration<double, std::milli>(DebugClock::now() - start).count();
}

ArrowSchema debugBenchSchema() {
  return ArrowSchema({ArrowField("item_id", parseArrowDataType("utf8")), ArrowField("sequence", parseArrowDataType("int64")),
                      ArrowField("type", parseArrowDataType("utf8")), ArrowField("data", parseArrowDataType("utf8"))});
}

std::vector<ArrowValue> debugBenchRow(std::int64_t i) {
  static const char* types[] = {"tandrel.agent.text_content.delta", "tandrel.agent.tool_call.started",
                                "tandrel.agent.reasoning_content.delta", "tandrel.agent.turn.ended"};
  return {ArrowValue("item-" + std::to_string(i / 8)), ArrowValue(i), ArrowValue(std::string(types[i % 4])),
          ArrowValue("{\"text\":\"delta " + std::to_string(i) + "\",\"turn\":" + std::to_string(i / 40) + "}")};
}

struct DebugRoom {
  DebugRoom()
      : room([](TestDatasetToolkit& toolkit) {
          toolkit.setBatchRows(1024);
          TestRows rows;
          rows.reserve(std::size_t(kStoredRows));
          for (std::int64_t i = 0; i < kStoredRows; ++i) rows.push_back(debugBenchRow(i));
          toolkit.putTable("run", debugBenchSchema(), std::move(rows), {"chat"});
        }),
        toolkit(room.toolkit),
        client(room.client) {}
  tandrel::bench::DatasetBenchRoom room;
  TestDatasetToolkit& toolkit;
  std::unique_ptr<RoomClient>& client;
  std::int64_t nextRow = kStoredRows;
};

std::unique_ptr<DebugRoom> gDebugRoom;

DebugRoom& debugRoom() {
  if (!gDebugRoom) gDebugRoom = std::make_unique<DebugRoom>();
  return *gDebugRoom;
}

struct ShownDebugTable {
  ShownDebugTable() {
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    studio::StudioDatasetThreadDebugTableParams params;
    params.room = debugRoom().client.get();
    params.path = "dataset://chat/run";
    params.active = true;
    table = new studio::StudioDatasetThreadDebugTable(std::move(params));
    layout->addWidget(table);
    window.show();
  }
  ~ShownDebugTable() {
    delete table;
    QApplication::processEvents();
    async::drainMicrotasks();
  }
  [[nodiscard]] VuduriTableView* grid() const { return table->grid(); }
  [[nodiscard]] bool rowsInViewHeld() const { return tandrel::bench::datasetRowsInViewHeld(grid()); }
  void drawFrame() const {
    if (auto* view = grid(); view && view->grid()) view->grid()->table().viewport()->repaint();
  }

  QWidget window;
  studio::StudioDatasetThreadDebugTable* table = nullptr;
};

void BM_FirstRowsPainted(benchmark::State& state) {
  debugRoom();
  for (auto _ : state) {
    const auto start = DebugClock::now();
    ShownDebugTable shown;
    if (!pumpUntil([&] { return shown.rowsInViewHeld(); }, 60s)) {
      state.SkipWithError("the first rows did not arrive");
      break;
    }
    shown.drawFrame();
    state.SetIterationTime(debugMillisSince(start) / 1000.0);
    state.PauseTiming();
    // Whatever of the table is still arriving goes with the view.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstRowsPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LiveRowsWhileShown(benchmark::State& state) {
  auto& room = debugRoom();
  ShownDebugTable shown;
  // A table larger than the grid's cache is read in windows around the rows
  // in view, never whole: the live part starts once those are held and
  // nothing more is being read.
  const auto shownAt = DebugClock::now();
  if (!pumpUntil([&] { return shown.rowsInViewHeld() && !shown.grid()->loader().isStreaming(); }, 60s)) {
    state.SkipWithError("the first rows did not arrive");
    return;
  }
  const double rowsInViewMs = debugMillisSince(shownAt);
  // The watch answers with the table as it stands before any change (the
  // protocol's initial phase, then "ready"); a change made meanwhile comes
  // behind the snapshot on the same stream, so it is timed from the end.
  if (!pumpUntil([&] { return room.toolkit.watchesInSnapshot() == 0; }, 60s)) {
    state.SkipWithError("the watch's snapshot did not end");
    return;
  }
  const double snapshotMs = debugMillisSince(shownAt);
  double slowest = 0;
  int over = 0;
  int frames = 0;
  int mostFramesToHold = 0;
  for (auto _ : state) {
    const int total = kLiveRowsPerSecond * kLiveSeconds;
    const auto begin = DebugClock::now();
    int inserted = 0;
    // A live row is held once the grid counts it among its rows (the grid
    // holds only the windows in view of a table this large).
    const auto gridRows = [&] { return shown.grid()->loader().gridRowCount(); };
    const std::int64_t heldBefore = gridRows();
    std::vector<int> insertedAtFrame;
    while (inserted < total || gridRows() < heldBefore + total) {
      const auto frameStart = DebugClock::now();
      // The rows due by now, as the agent writes them.
      const int due = std::min(total, int(debugMillisSince(begin) * kLiveRowsPerSecond / 1000.0));
      for (; inserted < due; ++inserted) {
        room.toolkit.insertRows("run", {debugBenchRow(room.nextRow++)}, {"chat"});
        insertedAtFrame.push_back(frames);
      }
      QApplication::processEvents();
      async::drainMicrotasks();
      shown.drawFrame();
      const double took = debugMillisSince(frameStart);
      slowest = std::max(slowest, took);
      if (took > 16.0) ++over;
      const auto held = gridRows() - heldBefore;
      for (std::int64_t r = 0; r < std::min<std::int64_t>(held, std::int64_t(insertedAtFrame.size())); ++r) {
        if (insertedAtFrame[std::size_t(r)] >= 0) {
          mostFramesToHold = std::max(mostFramesToHold, frames - insertedAtFrame[std::size_t(r)]);
          insertedAtFrame[std::size_t(r)] = -1;
        }
      }
      ++frames;
      // The rest of the 16.7 ms frame.
      while (debugMillisSince(frameStart) < 1000.0 / 60) QApplication::processEvents(QEventLoop::AllEvents, 1);
      if (debugMillisSince(begin) > 60'000) break;
    }
  }
  state.counters["rows_in_view_ms"] = rowsInViewMs;
  state.counters["watch_snapshot_ms"] = snapshotMs;
  state.counters["frames"] = frames;
  state.counters["slowest_frame_ms"] = slowest;
  state.counters["frames_over_16ms"] = over;
  state.counters["most_frames_to_hold_a_row"] = mostFramesToHold;
  state.counters["rows_held"] = double(shown.grid()->loader().loadedRows());
  state.counters["grid_rows"] = double(shown.grid()->loader().gridRowCount());
}
BENCHMARK(BM_LiveRowsWhileShown)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  const int result = tandrel::bench::runBenchmarks(argc, argv);
  gDebugRoom.reset();
  async::drainMicrotasks();
  return result;
}
