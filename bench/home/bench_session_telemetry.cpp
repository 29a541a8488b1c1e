// A session's 50 000 stored log rows: their conversion into the log
// viewer's records (done once per load, as the session page does) and the
// first paint of the logs view over those records, drawn offscreen at
// 1280 × 800.

#include "support/bench_widgets.h"
#include "tandrel_studio/home/session_telemetry.h"
#include "tandrel_studio/home/session_telemetry_viewers.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tandrel;
using namespace tandrel::studio;

std::vector<Json> storedRows(int count) {
  std::vector<Json> rows;
  rows.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    char time[40];
    std::snprintf(time, sizeof time, "2026-03-01T%02d:%02d:%02d.%06dZ", (i / 3600) % 24, (i / 60) % 60, i % 60, i % 1000000);
    rows.push_back({{"created_at", time},
                    {"data",
                     {{"log", "  request " + std::to_string(i) + " finished in 12 ms  "},
                      {"severity_number", 9 + (i % 3) * 4},
                      {"severity_text", "INFO"},
                      {"scope_name", "agent"},
                      {"resource_attributes", {{"service.name", "room"}, {"room", "design-review"}}},
                      {"log_attributes", {{"request", i}, {"path", "/storage/list"}}}}}});
  }
  return rows;
}

void BM_ConvertSessionLogs(benchmark::State& state) {
  const auto rows = storedRows(int(state.range(0)));
  for (auto _ : state) {
    auto converted = convertSessionLogLines(rows);
    benchmark::DoNotOptimize(converted.records.records().size());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// The viewer made over the converted records (it takes them, as from the
// page, and filters them once), laid out and drawn: what the logs view's
// first frame costs after the load.
void BM_LogsViewFirstPaint(benchmark::State& state) {
  addSessionTelemetryViewers();
  const auto converted = convertSessionLogLines(storedRows(int(state.range(0))));
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  auto& top = tandrel::bench::themedWindow();
  for (auto _ : state) {
    state.PauseTiming();
    auto records = converted.records;
    state.ResumeTiming();
    NeighbourViewArguments arguments({{"search", ""}, {"level", "All levels"}});
    arguments.lend<devtools::LiveLogRecords>("records", &records);
    std::unique_ptr<QWidget> view(NeighbourViews::build("LiveLogViewer", arguments, &top));
    view->resize(top.size());
    view->show();
    top.render(&image);
    benchmark::DoNotOptimize(image.bits());
    state.PauseTiming();
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ConvertSessionLogs)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogsViewFirstPaint)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace
