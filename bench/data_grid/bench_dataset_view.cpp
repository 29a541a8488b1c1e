// The dataset table view against the test dataset service on loopback: a
// table of 1 000 000 rows × 20 columns made by the service as it is read.
// The time from showing the view to its first rows painted; frames while
// scrolling through the whole table ten pages at a time (the windows in
// view arrive between frames), with the most bytes of batches the view held at any
// time beside its cache's bound, the worst frame's wall and CPU time (the
// machine is shared: CPU time is the frame's own cost) and the frames over
// 33 ms (TANDREL_BENCH_SLOW_FRAMES=1 lists them); and the rows of live watch batches applied
// per second to a held table of 10 000 keyed rows, beside the 177 935 row
// updates per second that a web data grid has published.

#include "arrow/arrays.h"
#include "arrow/ipc_writer.h"
#include "arrow/type_syntax.h"
#include "async/event_loop.h"
#include "async/stream.h"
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

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::data_grid;
using namespace tandrel::testing;
using namespace std::chrono_literals;

constexpr std::int64_t kRows = 1'000'000;
constexpr std::int64_t kLiveRows = 10'000;
constexpr int kLiveBatchRows = 500;
constexpr double kPublishedUpdatesPerSecond = 177'935;
const QSize kWindow(1920, 1080);

// Twenty columns: a key, texts, integers, floats and flags.
ArrowSchema wideSchema() {
  std::vector<ArrowField> fields{ArrowField("id", parseArrowDataType("utf8"), true)};
  const char* types[] = {"bool", "utf8", "int64", "float64"};
  for (int c = 1; c < 20; ++c) {
    fields.emplace_back("c" + std::to_string(c), parseArrowDataType(types[c % 4]), true);
  }
  return ArrowSchema(std::move(fields));
}

std::vector<ArrowValue> wideRow(std::int64_t i, std::int64_t version = 0) {
  std::vector<ArrowValue> row{"row-" + std::to_string(i)};
  for (int c = 1; c < 20; ++c) {
    switch (c % 4) {
      case 0: row.emplace_back((i + c + version) % 3 == 0); break;
      case 1: row.emplace_back("text " + std::to_string(i * 31 + c + version)); break;
      case 2: row.emplace_back(std::int64_t(i * c + version)); break;
      default: row.emplace_back(double(i) / double(c) + double(version)); break;
    }
  }
  return row;
}

using Room = tandrel::bench::DatasetBenchRoom;

// Made on first use, after the application object; destroyed before it.
std::unique_ptr<Room> gRoom;

Room& room() {
  if (!gRoom) {
    gRoom = std::make_unique<Room>([](TestDatasetToolkit& toolkit) {
      toolkit.setBatchRows(256);
      toolkit.putGeneratedTable("wide", wideSchema(), kRows, [](std::int64_t i) { return wideRow(i); });
      TestRows live;
      for (std::int64_t i = 0; i < kLiveRows; ++i) live.push_back(wideRow(i));
      toolkit.putTable("live", wideSchema(), std::move(live));
    });
  }
  return *gRoom;
}

VuduriTableViewParams paramsOf(const char* table) {
  VuduriTableViewParams params;
  params.source.room = room().client.get();
  params.source.table = table;
  params.showStatusBar = true;
  return params;
}

struct Shown {
  explicit Shown(VuduriTableViewParams params) {
    window.resize(kWindow);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    view = new VuduriTableView(std::move(params));
    layout->addWidget(view);
  }
  QWidget window;
  VuduriTableView* view;
};

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool rowsInViewHeld(VuduriTableView& view) { return tandrel::bench::datasetRowsInViewHeld(&view); }

void BM_FirstRowsPainted(benchmark::State& state) {
  room();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Shown shown(paramsOf("wide"));
    shown.window.show();
    if (!pumpUntil([&] { return rowsInViewHeld(*shown.view); }, 30s)) {
      state.SkipWithError("the first rows did not arrive");
      break;
    }
    shown.view->grid()->table().viewport()->repaint();
    state.SetIterationTime(millisSince(start) / 1000.0);
    state.PauseTiming();
    shown.window.hide();
    QApplication::processEvents();
    async::drainMicrotasks();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstRowsPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollThroughTheTable(benchmark::State& state) {
  Shown shown(paramsOf("wide"));
  shown.window.show();
  if (!pumpUntil([&] { return rowsInViewHeld(*shown.view); }, 30s)) {
    state.SkipWithError("the first rows did not arrive");
    return;
  }
  auto& table = shown.view->grid()->table();
  auto& vertical = table.scrollModel().verticalPosition();
  const double end = vertical.maxScrollExtent();
  const double step = 10 * (table.viewport()->height() - 48);
  double offset = 0;
  double worst = 0;
  std::int64_t mostHeld = 0;
  std::int64_t frames = 0;
  double worstCpu = 0;
  std::int64_t over33 = 0;
  for (auto _ : state) {
    offset = offset + step > end ? 0 : offset + step;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = tandrel::bench::threadCpuMillis();
    vertical.jumpTo(offset);
    table.viewport()->repaint();
    async::drainMicrotasks();
    const double took = millisSince(start);
    const double cpu = tandrel::bench::threadCpuMillis() - cpuStart;
    if (took > 33) ++over33;
    if (std::getenv("TANDREL_BENCH_SLOW_FRAMES") && took > 33) {
      std::fprintf(stderr, "frame %lld at %.0f: %.1f ms, %.1f ms of CPU\n", (long long)frames, offset, took, cpu);
    }
    worst = std::max(worst, took);
    worstCpu = std::max(worstCpu, cpu);
    state.SetIterationTime(took / 1000.0);
    ++frames;
    state.PauseTiming();
    // The windows now in view arrive before the next frame.
    pumpUntil([&] { return rowsInViewHeld(*shown.view); }, 30s);
    mostHeld = std::max(mostHeld, shown.view->loader().heldBytes());
    state.ResumeTiming();
  }
  state.counters["worst_ms"] = worst;
  state.counters["worst_cpu_ms"] = worstCpu;
  state.counters["frames_over_33ms"] = double(over33);
  state.counters["frames"] = double(frames);
  state.counters["frames_through_table"] = end / step;
  state.counters["held_MiB_most"] = double(mostHeld) / double(1 << 20);
  state.counters["cache_MiB_bound"] = double(shown.view->loader().limits().cacheBytes) / double(1 << 20);
}
// More frames than it takes to pass through the whole table once.
BENCHMARK(BM_ScrollThroughTheTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6'000);

void BM_LiveBatchesApplied(benchmark::State& state) {
  Shown shown(paramsOf("live"));
  async::StreamController<DatasetTableWatchEvent> events;
  shown.view->setWatchEvents(events.stream());
  shown.window.show();
  if (!pumpUntil([&] { return shown.view->loader().holdsEveryRow() && !shown.view->loader().isStreaming(); }, 60s)) {
    state.SkipWithError("the table was not held");
    return;
  }
  // Update batches as the service sends them: IPC bytes, decoded when read.
  const auto schema = wideSchema();
  std::vector<QByteArray> batches;
  for (std::int64_t from = 0; from < kLiveRows; from += kLiveBatchRows) {
    std::vector<std::vector<ArrowValue>> columns(schema.fields().size());
    for (std::int64_t i = from; i < from + kLiveBatchRows; ++i) {
      auto row = wideRow(i, 1);
      for (std::size_t c = 0; c < row.size(); ++c) columns[c].push_back(std::move(row[c]));
    }
    std::vector<ArrowArrayPtr> arrays;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      arrays.push_back(std::make_shared<ArrowValueArray>(schema.fields()[c], std::move(columns[c])));
    }
    batches.push_back(writeArrowIpcRecordBatch(schema, arrays));
  }
  std::int64_t applied = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    events.add(DatasetTableWatchEvent{.event = "update",
                                      .phase = DatasetTableWatchPhase::delta,
                                      .batch = ArrowRecordBatch::fromIpcBytes(batches[next]),
                                      .changeType = "update"});
    next = (next + 1) % batches.size();
    async::drainMicrotasks();
    QApplication::processEvents();
    applied += kLiveBatchRows;
  }
  state.SetItemsProcessed(applied);
  state.counters["rows_per_second"] = benchmark::Counter(double(applied), benchmark::Counter::kIsRate);
  state.counters["published_web_grid_rows_per_second"] = kPublishedUpdatesPerSecond;
  state.counters["rows_held"] = double(shown.view->loader().loadedRows());
}
BENCHMARK(BM_LiveBatchesApplied)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  const int result = tandrel::bench::runBenchmarks(argc, argv);
  gRoom.reset();
  async::drainMicrotasks();
  return result;
}
