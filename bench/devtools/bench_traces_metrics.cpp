// The live trace viewer's data and view over 100 000 spans of 1 000 traces
// (a root, 9 steps under it and 10 calls under each step): adding them to a
// SpanCollection, laying the view out (axis, visible set, rows) collapsed,
// fully expanded and under a search, a re-sent unchanged span, and a scroll
// frame of the fully expanded tree (a page down, then the viewport drawn).
// And the metrics accumulator's points a second: delta token counters by
// provider and model, cumulative counters and delta histograms, as read
// records and as JSON.
//
// Goals: layout under 200 ms; an unchanged re-send one comparison and no
// layout; a scroll frame under 16 ms; 1 000 000 accumulator points a second.

#include "devtools/live_metric_accumulator.h"
#include "devtools/room_event_log.h"
#include "devtools/span_collection.h"
#include "devtools/trace_layout.h"
#include "devtools/views/live_trace_viewer.h"
#include "devtools/views/span_tree_view.h"
#include "support/bench_widgets.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <string>
#include <unordered_set>

namespace {

using namespace tandrel;
using namespace tandrel::devtools;

// Each trace holds 100 spans (1 root, 9 steps, 90 calls), so the data comes to 100 000. Loops
// below that cut it into slices of 10 000 need the total to stay a multiple of that, or the last
// slice would run past the end.
constexpr int kBenchTraces = 1'000;
constexpr std::int64_t kBenchStart = 1'765'880'000'000'000'000;

std::vector<Span> benchSpans() {
  std::vector<Span> spans;
  spans.reserve(std::size_t(kBenchTraces) * 100);
  for (int t = 0; t < kBenchTraces; ++t) {
    const std::string trace = "trace-" + std::to_string(t);
    // Traces begin 50 ms apart and a root lasts 40 ms, so they never overlap. The cast comes
    // before the multiplication because trace 999 starts 49 950 000 000 ns in, which does not fit
    // 32 bits.
    const std::int64_t at = kBenchStart + std::int64_t(t) * 50'000'000;
    // Times are passed relative to the trace's start. Span ids such as "root" and "step-3" recur
    // in every trace, so a span is identified only by its trace id and span id together.
    const auto span = [&](std::string id, std::optional<std::string> parent, std::string name, std::int64_t from,
                          std::int64_t to) {
      Span s;
      s.traceId = trace;
      s.spanId = std::move(id);
      s.parentSpanId = std::move(parent);
      s.name = std::move(name);
      s.startTimeUnixNano = at + from;
      s.endTimeUnixNano = at + to;
      // All 100 spans of a trace share one request id. The "-r" ending keeps the text "trace-42-r"
      // from also occurring in the ids of traces 420 to 429.
      s.attributes = {{"request.id", trace + "-r"}, {"attempt", t % 3}};
      spans.push_back(std::move(s));
    };
    span("root", std::nullopt, "GET /rooms/participants", 0, 40'000'000);
    for (int step = 0; step < 9; ++step) {
      const std::string id = "step-" + std::to_string(step);
      span(id, "root", "step " + std::to_string(step), step * 4'000'000, step * 4'000'000 + 3'500'000);
      for (int call = 0; call < 10; ++call) {
        // Calls stay inside their step: call 9 runs from 2.7 to 2.95 ms of the step's 3.5 ms.
        // Parents are emitted before their children.
        span(id + "-" + std::to_string(call), id, "db.query", step * 4'000'000 + call * 300'000,
             step * 4'000'000 + call * 300'000 + 250'000);
      }
    }
  }
  return spans;
}

// Built on first use and kept for the whole process. Benchmarks call it before their timed loop,
// so that building is not measured.
const std::vector<Span>& sharedSpans() {
  static const std::vector<Span> spans = benchSpans();
  return spans;
}

const SpanCollection& sharedCollection() {
  static const SpanCollection collection = [] {
    SpanCollection made;
    for (const auto& span : sharedSpans()) made.add(span);
    return made;
  }();
  return collection;
}

// Holds the key of every span, leaves included, so a layout given this set has every row open.
std::unordered_set<std::string> allKeys(const SpanCollection& spans) {
  std::unordered_set<std::string> keys;
  for (const auto& span : spans.spans()) keys.insert(spanKey(span));
  return keys;
}

void BM_SpanCollectionAdd(benchmark::State& state) {
  const auto& spans = sharedSpans();
  for (auto _ : state) {
    // A fresh collection for each iteration makes every add that of a new span; its destruction
    // falls inside the timing too.
    SpanCollection collection;
    for (const auto& span : spans) collection.add(span);
    benchmark::DoNotOptimize(collection.size());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(spans.size()));
}

void BM_TraceLayoutCollapsed(benchmark::State& state) {
  const auto& spans = sharedCollection();
  for (auto _ : state) {
    std::unordered_set<std::string> expanded;
    auto rows = layOutTraceRows(spans, VisibleSpans(spans, QString()), expanded, {}, 0);
    benchmark::DoNotOptimize(rows.rows.data());
  }
}

void BM_TraceLayoutExpanded(benchmark::State& state) {
  const auto& spans = sharedCollection();
  const auto keys = allKeys(spans);
  std::size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The layout gets its own copy of the keys, so nothing it does to the set can carry over to
    // the next iteration. Copying 100 000 strings is kept out of the timing.
    auto expanded = keys;
    state.ResumeTiming();
    auto laidOut = layOutTraceRows(spans, VisibleSpans(spans, QString()), expanded, {}, 0);
    rows = laidOut.rows.size();
    benchmark::DoNotOptimize(laidOut.rows.data());
  }
  state.counters["rows"] = double(rows);
}

void BM_TraceLayoutSearch(benchmark::State& state) {
  const auto& spans = sharedCollection();
  const auto keys = allKeys(spans);
  std::size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto expanded = keys;
    state.ResumeTiming();
    // Only the 100 spans of trace 42 carry this text. Building the visible set is timed together
    // with the layout, as in the other layout benchmarks.
    auto laidOut = layOutTraceRows(spans, VisibleSpans(spans, QStringLiteral("trace-42-r")), expanded, {}, 0);
    rows = laidOut.rows.size();
    benchmark::DoNotOptimize(laidOut.rows.data());
  }
  state.counters["rows"] = double(rows);
}

// Puts the spans under one resource and one scope and turns them into JSON, the form in which the
// log hands trace events to the viewer.
RoomEventPtr benchTraceEvent(std::vector<Span> spans) {
  OtlpTraceExport exported;
  exported.resourceSpans.push_back({{}, {{{"bench"}, std::move(spans)}}});
  return std::make_shared<RoomLogEvent>("otel.trace", exported.toJson());
}

// A span sent again unchanged into a viewer over the 100 000: the time of
// one add, and whether the viewer laid out again.
void BM_UnchangedResend(benchmark::State& state) {
  // A copy, because the shared collection is const and is used by the other benchmarks.
  SpanCollection collection = sharedCollection();
  // Index 50 000 is the root of trace 500, at 100 spans a trace.
  const Span again = sharedSpans()[50'000];
  for (auto _ : state) benchmark::DoNotOptimize(collection.add(again));

  // From here on nothing is timed, as the loop has ended. The log receives ten events of 10 000
  // spans and then the re-sent one, far below its event limit. It is declared before the viewer
  // that points to it, so it outlives the viewer.
  RoomEventLog log({.maxEvents = 10'000, .maxBytes = std::size_t(1) << 32});
  for (std::size_t i = 0; i < sharedSpans().size(); i += 10'000) {
    log.append(benchTraceEvent({sharedSpans().begin() + std::ptrdiff_t(i), sharedSpans().begin() + std::ptrdiff_t(i + 10'000)}));
  }
  LiveTraceViewer viewer;
  viewer.setEvents(&log);
  // Taken after the log is attached, so that the difference below leaves out layouts already
  // counted; it is 0 if the re-sent span caused none.
  const auto layouts = viewer.arrivalLayouts();
  log.append(benchTraceEvent({again}));
  // Handles the arrival at once, without waiting for the event loop, so the count is read after
  // it.
  viewer.processPendingEvents();
  state.counters["layouts_after_resend"] = double(viewer.arrivalLayouts() - layouts);
}

// One frame of scrolling the fully expanded tree: a page down, and the
// viewport drawn.
void BM_ScrollFrameExpanded(benchmark::State& state) {
  RoomEventLog log({.maxEvents = 10'000, .maxBytes = std::size_t(1) << 32});
  for (std::size_t i = 0; i < sharedSpans().size(); i += 10'000) {
    log.append(benchTraceEvent({sharedSpans().begin() + std::ptrdiff_t(i), sharedSpans().begin() + std::ptrdiff_t(i + 10'000)}));
  }
  auto& top = tandrel::bench::themedWindow();
  LiveTraceViewer viewer(&top);
  viewer.resize(1200, 760);
  viewer.setEvents(&log);
  viewer.show();
  viewer.tree()->expandAll();
  QCoreApplication::processEvents();
  // Expanding, pending events and a first full drawing are done before the loop, so their cost
  // stays out of the frames.
  tandrel::bench::drawOnce(viewer);
  auto* bar = viewer.tree()->verticalScrollBar();
  double longest = 0;
  for (auto _ : state) {
    QElapsedTimer frame;
    frame.start();
    // Goes back to the top when a whole page no longer fits: with a maximum of 1000 and a page of
    // 300 the values are 0, 300, 600, 900, 0.
    bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
    tandrel::bench::drawOnce(*viewer.tree()->viewport());
    longest = std::max(longest, double(frame.nsecsElapsed()) / 1e6);
  }
  state.counters["rows"] = double(viewer.tree()->rows().rows.size());
  state.counters["longest_frame_ms"] = longest;
}

// Exports of 1 000 points: 600 delta token points over 20 provider/model
// pairs, 300 cumulative request points over 30 routes, 100 delta histogram
// points.
std::vector<OtlpMetricExport> benchMetricExports(int count) {
  std::vector<OtlpMetricExport> exports;
  for (int e = 0; e < count; ++e) {
    Metric tokens{"output_tokens", "tokens", std::nullopt, Sum{{}, AggregationTemporality::delta, true}, {}, {}};
    for (int i = 0; i < 600; ++i) {
      // The remainders by 4 and 5 give 20 provider and model pairs, 30 points each. With the
      // thread id there are 140 different attribute sets, so grouping by the pair has points to
      // merge.
      tokens.sum->dataPoints.push_back({1, 2 + e, double(i % 50),
                                        {{"provider", "provider-" + std::to_string(i % 4)},
                                         {"model", "model-" + std::to_string(i % 5)},
                                         {"thread.id", "th-" + std::to_string(i % 7)}}});
    }
    Metric requests{"requests", "1", std::nullopt, Sum{{}, AggregationTemporality::cumulative, true}, {}, {}};
    for (int i = 0; i < 300; ++i) {
      // Ten points fall on each route, each 30 above the one before: route 0 of the first export
      // gets 0, 30, up to 270.
      requests.sum->dataPoints.push_back({1, 2 + e, double(e * 3 + i), {{"route", "/r/" + std::to_string(i % 30)}}});
    }
    Metric latency{"request.latency", "ms", std::nullopt, {}, {}, Histogram{{}, AggregationTemporality::delta}};
    for (int i = 0; i < 100; ++i) {
      // The five bucket counts add up to the count of 10, and four bounds make five buckets; keep
      // these in step when changing the numbers.
      latency.histogram->dataPoints.push_back(
          {1, 2 + e, 10, 120.0, 1.0, 90.0, {3, 3, 2, 1, 1}, {5, 10, 50, 100}, {{"route", "/r/" + std::to_string(i % 10)}}});
    }
    OtlpMetricExport exported;
    exported.resourceMetrics.push_back({{}, {{{"bench"}, {tokens, requests, latency}}}});
    exports.push_back(std::move(exported));
  }
  return exports;
}

void BM_MetricAccumulatorRecords(benchmark::State& state) {
  const auto exports = benchMetricExports(100);
  for (auto _ : state) {
    LiveMetricAccumulator accumulator;
    for (const auto& exported : exports) accumulator.addExport(exported);
    benchmark::DoNotOptimize(accumulator.size());
  }
  // 100 exports of 1 000 points. Both factors are written out here and in the JSON benchmark, so
  // they must follow any change to the export count or to the points made per export.
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 100 * 1000);
}

void BM_MetricAccumulatorJson(benchmark::State& state) {
  std::vector<Json> exports;
  // Converted before the timing. The loop then measures reading records from JSON values already
  // in memory, without parsing text, plus the accumulation.
  for (const auto& exported : benchMetricExports(100)) exports.push_back(exported.toJson());
  for (auto _ : state) {
    LiveMetricAccumulator accumulator;
    for (const auto& exported : exports) accumulator.addExport(OtlpMetricExport::fromJson(exported));
    benchmark::DoNotOptimize(accumulator.size());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 100 * 1000);
}

// No iteration count is fixed here, so the library chooses one and may call a function several
// times; setup outside the static data, such as the viewer's log, is then repeated.
BENCHMARK(BM_SpanCollectionAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceLayoutCollapsed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceLayoutExpanded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceLayoutSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedResend)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ScrollFrameExpanded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetricAccumulatorRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetricAccumulatorJson)->Unit(benchmark::kMillisecond);

}  // namespace
