// The live log viewer fed 100 000 lines a second through the room visit's
// event list for 10 s of frames (16 ms each: the frame's exports appended,
// read, and the viewer drawn), a search keystroke over 100 000 records,
// and ansiToTextSpan over coloured log lines.
//
// BM_LiveLogStream reports the longest and the mean frame, the frames over
// 16 ms, and how many
// lines were not yet shown at the end of the frame they arrived in (goal:
// 0, every frame under 16 ms). The frames are also told in the thread's
// CPU time, which a loaded machine does not stretch.

#include "devtools/ansi.h"
#include "devtools/live_log_records.h"
#include "devtools/room_event_log.h"
#include "devtools/views/live_log_viewer.h"
#include "support/bench_main.h"
#include "support/bench_widgets.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListView>

#include <algorithm>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::devtools;

constexpr const char* kBenchLines[] = {
    "\x1b[32mready\x1b[0m: listening on \x1b[1m:8080\x1b[0m",
    "GET /rooms/ops/files \x1b[32m200\x1b[0m in \x1b[38;5;244m12 ms\x1b[0m",
    "\x1b[1;33mslow request\x1b[0m POST /messages took \x1b[38;5;208m1250 ms\x1b[0m",
    "\x1b[31;1merror\x1b[0m \x1b[4mconnection refused\x1b[24m by 10.0.0.7:5432 (retrying in 2 s)",
    "sync: 3 documents merged, 1 conflict resolved in 4 ms for room design-review",
};

RoomEventPtr benchExport(std::uint64_t first, int count) {
  Json records = Json::array();
  for (std::uint64_t i = first; i < first + std::uint64_t(count); ++i) {
    records.push_back({{"timeUnixNano", "1765880000000000000"},
                       {"severityNumber", int(1 + (i * 5) % 24)},
                       {"body", {{"stringValue", std::string(kBenchLines[i % std::size(kBenchLines)]) + " #" +
                                                     std::to_string(i)}}},
                       {"attributes", {{{"key", "request.id"}, {"value", {{"stringValue", std::to_string(i)}}}}}}});
  }
  return std::make_shared<RoomLogEvent>(
      "otel.log", Json{{"resourceLogs", {{{"scopeLogs", {{{"logRecords", records}}}}}}}});
}

void BM_LiveLogStream(benchmark::State& state) {
  constexpr int kFrames = 625;         // 10 s of 16 ms frames
  constexpr int kLinesPerFrame = 1600; // 100 000 a second
  constexpr int kRecordsPerExport = 100;
  // The exports are made beforehand: decoding the wire is the client's.
  std::vector<std::vector<RoomEventPtr>> frames(kFrames);
  std::uint64_t next = 0;
  for (auto& frame : frames) {
    for (int done = 0; done < kLinesPerFrame; done += kRecordsPerExport) {
      frame.push_back(benchExport(next, kRecordsPerExport));
      next += kRecordsPerExport;
    }
  }
  auto& top = tandrel::bench::themedWindow();
  for (auto _ : state) {
    RoomEventLog log;
    LiveLogViewer viewer(&top);
    viewer.resize(1000, 700);
    viewer.setEvents(&log);
    viewer.show();
    // The console is open before the burst: its first paint is not a frame
    // of the stream.
    QCoreApplication::processEvents();
    tandrel::bench::drawOnce(viewer);
    double longest = 0;
    double total = 0;
    int over = 0;
    double longestCpu = 0;
    int overCpu = 0;
    std::size_t late = 0;
    std::uint64_t appended = 0;
    for (const auto& frame : frames) {
      QElapsedTimer timer;
      timer.start();
      const double cpuStart = tandrel::bench::threadCpuMillis();
      for (const auto& event : frame) log.append(event);
      appended += kLinesPerFrame;
      viewer.processPendingEvents();
      QCoreApplication::processEvents();
      tandrel::bench::drawOnce(viewer);
      const double ms = double(timer.nsecsElapsed()) / 1e6;
      const double cpu = tandrel::bench::threadCpuMillis() - cpuStart;
      longest = std::max(longest, ms);
      if (ms > 16) ++over;
      longestCpu = std::max(longestCpu, cpu);
      if (cpu > 16) ++overCpu;
      total += ms;
      const auto held = std::min<std::uint64_t>(appended, LiveLogRecords::kMaxRecords);
      late += std::size_t(held - viewer.records().records().size());
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["mean_frame_ms"] = total / kFrames;
    state.counters["frames_over_16ms"] = over;
    state.counters["longest_frame_cpu_ms"] = longestCpu;
    state.counters["frames_over_16ms_cpu"] = overCpu;
    state.counters["lines_late"] = double(late);
    state.counters["rows_at_end"] = double(viewer.list()->model()->rowCount());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kFrames * kLinesPerFrame);
}

void BM_SearchKeystroke(benchmark::State& state) {
  const auto count = std::size_t(state.range(0));
  RoomEventLog log({.maxEvents = count, .maxBytes = std::size_t(1) << 30});
  for (std::uint64_t i = 0; i < count; i += 1000) log.append(benchExport(i, 1000));
  LiveLogRecords records(count);
  (void)records.update(&log);
  const QString searches[] = {QStringLiteral("c"), QStringLiteral("co"), QStringLiteral("con"),
                              QStringLiteral("conn"), QStringLiteral("connection")};
  std::size_t keystroke = 0;
  for (auto _ : state) {
    records.setFilter(LogLevelFilter::all, searches[keystroke++ % std::size(searches)]);
    benchmark::DoNotOptimize(records.shown().size());
  }
}

void BM_SearchKeystrokeDrawn(benchmark::State& state) {
  RoomEventLog log;
  for (std::uint64_t i = 0; i < LiveLogRecords::kMaxRecords; i += 1000) log.append(benchExport(i, 1000));
  auto& top = tandrel::bench::themedWindow();
  LiveLogViewer viewer(&top);
  viewer.resize(1000, 700);
  viewer.setEvents(&log);
  viewer.show();
  const QString searches[] = {QStringLiteral("r"), QStringLiteral("re"), QStringLiteral("req"),
                              QStringLiteral("requ"), QStringLiteral("request")};
  std::size_t keystroke = 0;
  for (auto _ : state) {
    viewer.setSearch(searches[keystroke++ % std::size(searches)]);
    QCoreApplication::processEvents();
    tandrel::bench::drawOnce(viewer);
  }
}

void BM_AnsiToTextSpan(benchmark::State& state) {
  QString text;
  while (text.size() < (1 << 20)) {
    for (const char* line : kBenchLines) text += QString::fromUtf8(line) + u'\n';
  }
  for (auto _ : state) {
    auto span = ansiToTextSpan(text);
    benchmark::DoNotOptimize(span.runs.data());
  }
  // UTF-8 bytes of the input, as the chat reader's figure counts them.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * text.toUtf8().size());
}

BENCHMARK(BM_LiveLogStream)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystrokeDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnsiToTextSpan)->Unit(benchmark::kMillisecond);

}  // namespace
