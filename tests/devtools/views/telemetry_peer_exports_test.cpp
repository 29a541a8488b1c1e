// Both viewers over the test room server's developer toolkit, fed exports
// that npm's OpenTelemetry SDKs made (a request fan-out over three traces;
// delta token counters, a cumulative request counter, a gauge and a delta
// latency histogram) and the OTLP protocol's example shapes, with the
// prices the test account server answers for GET /pricing.

#include "support/room_client_fixture.h"

#include "devtools/room_developer_logs_listener.h"
#include "devtools/views/live_metrics_viewer.h"
#include "devtools/views/live_trace_viewer.h"
#include "devtools/views/span_tree_view.h"
#include "support/node_process.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_developer_toolkit.h"
#include "support/window_input.h"
#include "tandrel/account/tandrel_client.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

using testing::TestDeveloperToolkit;

// Runs the script in Node and reads its output as a JSON array. A failed run is only recorded
// here, as a function with a return value cannot use a fatal assertion; the callers stop on the
// number of exports instead.
std::vector<Json> peerExports(const char* script) {
  const auto result = testing::runNodeScript(testing::sourceDir() + "/tests/devtools/" + script);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // With exceptions turned off, text that is not JSON gives a discarded value, which is no array
  // and so ends as an empty list.
  const Json parsed = Json::parse(result.out, nullptr, false);
  return parsed.is_array() ? parsed.get<std::vector<Json>>() : std::vector<Json>{};
}

// The listener holds a reference to the log, so the log is declared before it and outlives it.
class TelemetryPeerExportsTest : public testing::RoomClientFixture {
protected:
  testing::HostedToolCall& logCall() {
    EXPECT_TRUE(testing::pumpUntil([&] { return !developer.logCalls().empty(); }));
    return *developer.logCalls().front();
  }
  // Meant to be called once per test: it starts the client, and the wait compares the log's whole
  // size with this batch, so the log has to be empty before. Viewers attached to the log
  // beforehand see the records arrive one by one.
  void stream(const std::string& type, const std::vector<Json>& exports) {
    auto& room = startClient();
    listener.setRoom(&room);
    auto& call = logCall();
    for (const auto& exported : exports) TestDeveloperToolkit::sendRecord(call, type, exported);
    ASSERT_TRUE(testing::pumpUntil([&] { return log.size() == exports.size(); }));
  }
  // The listener lets go of the room before any part of the fixture is destroyed.
  void TearDown() override { listener.setRoom(nullptr); }

  TestDeveloperToolkit developer{host};
  RoomEventLog log;
  RoomDeveloperLogsListener listener{log};
};

TEST_F(TelemetryPeerExportsTest, TheTraceSdksFanOutShowsAsThreeTrees) {
  const auto exports = peerExports("otel_trace_exports.mjs");
  ASSERT_EQ(exports.size(), 10u);
  LiveTraceViewer viewer;
  viewer.resize(1000, 600);
  viewer.setEvents(&log);
  viewer.show();
  stream("otel.trace", exports);
  // A record in the log is not yet a record in the viewer, so the viewer's own count is waited for
  // before its spans are read.
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer.processedCount() == exports.size(); }));
  const auto& spans = viewer.collection();
  // The number counts distinct spans, not the copies received for them.
  EXPECT_EQ(spans.size(), 369u) << "running copies, re-sends and later copies replace their span";
  EXPECT_EQ(spans.roots().size(), 3u);
  EXPECT_EQ(spans.topLevel().size(), 3u);
  EXPECT_EQ(viewer.tree()->rows().rows.size(), 3u);
  const Span& root = spans.at(spans.roots()[0]);
  EXPECT_EQ(root.kind, SpanKind::server);
  EXPECT_GT(root.endTimeUnixNano, root.startTimeUnixNano) << "the running copy was replaced by the ended one";
  EXPECT_EQ(spans.getChildren(root).size(), 62u);

  // The later copies: a status changed after the end, a span moved under "load room".
  const Span* restated = nullptr;
  // These point into the collection, which is safe to do only because nothing more is streamed
  // while they are used.
  const Span* moved = nullptr;
  const Span* load = nullptr;
  for (const auto& span : spans.spans()) {
    // The search stays within the trace of the third root, as a name alone could also match a span
    // of another trace.
    if (span.traceId != spans.at(spans.roots()[2]).traceId) continue;
    if (span.name == "fetch participant 40") restated = &span;
    if (span.name == "fetch participant 41") moved = &span;
    if (span.name == "load room") load = &span;
  }
  ASSERT_TRUE(restated && moved && load);
  EXPECT_TRUE(spanFailed(*restated));
  EXPECT_EQ(spanErrorText(*restated), "late failure reported by the gateway");
  // The moved span is the only child here, so its place follows the parent named by the later
  // copy.
  ASSERT_EQ(spans.getChildren(*load).size(), 1u);
  EXPECT_EQ(spans.at(spans.getChildren(*load)[0]).name, "fetch participant 41");

  // A search for one participant keeps its root and its query.
  viewer.setSearch("P-1-7");
  // With every span's key in the set, no closed parent can hide a row, and what is missing from
  // the layout was left out by the search.
  std::unordered_set<std::string> expandAll;
  for (const auto& span : spans.spans()) expandAll.insert(spanKey(span));
  auto rows = layOutTraceRows(spans, VisibleSpans(spans, "P-1-7"), expandAll, {}, 0);
  std::vector<std::string> names;
  for (const auto& row : rows.rows) names.push_back(spans.at(row.span).name);
  // The query is in none of these three names, so the match comes from other data of a span. The
  // rows around it are its ancestor and its child, in tree order.
  EXPECT_EQ(names, (std::vector<std::string>{"GET /rooms/room-1/participants", "fetch participant 7", "db.query"}));
}

TEST_F(TelemetryPeerExportsTest, TheMetricSdksExportsAddUpByTemporalityWithPrices) {
  const auto exports = peerExports("otel_metric_exports.mjs");
  ASSERT_EQ(exports.size(), 6u);
  testing::TestAccountServer accounts;
  // Three cases in one answer: a usable price, a model with no price for its input tokens, and a
  // price that is text. Only the first may produce a cost.
  accounts.answer("GET", "/pricing",
                  testing::HttpAnswer::json(200, {{"acme", {{"small", {{"output_tokens", 0.001}}}}},
                                                  {"loopback", {{"scripted", {{"input_tokens", "not a price"}}}}}}));
  // The prices go through the real client and HTTP, so the viewer gets them in the form the
  // account server's answer takes.
  const Json pricing = testing::waitFor(Tandrel(accounts.baseUrl().toStdString(), "token").getPricing());

  LiveMetricsViewer viewer;
  viewer.setEvents(&log);
  viewer.setPricing(pricing);
  viewer.show();
  stream("otel.metric", exports);
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer.state().processedCount() == exports.size(); }));
  EXPECT_EQ(viewer.state().unreadableCount(), 0u);
  // 1500 output tokens at 0.001 make $1.50000; lines without a usable price end at the token
  // count. The latency buckets 5, 7, 4, 10 and 4 add up to the count of 30. The 15th value falls
  // in the third bucket, whose bound gives p50=100, and the 29th in the last one, which has no
  // upper bound, so p95 shows the highest bound, 500.
  EXPECT_EQ(viewer.shownText().toStdString(),
            "acme/small/input_tokens = 6003 tokens\n"
            "acme/small/output_tokens = 1500 tokens = $1.50000\n"
            "connections.active = 16 1\n"
            "loopback/scripted/input_tokens = 6000 tokens\n"
            "loopback/scripted/output_tokens = 1500 tokens\n"
            "request.latency count=30 avg=243.00 ms min=3 max=1800 p50=100 p95=500 "
            "buckets=[<=10:5, <=50:7, <=100:4, <=500:10, >500:4]\n"
            "requests = 21 1\n");
}

TEST_F(TelemetryPeerExportsTest, TheProtocolsExampleShapesShow) {
  // The 64-bit times are strings, as OTLP's JSON form has them, and lie 1000000000 ns apart, which
  // the label shows as 1.0s. The parent id belongs to no span in the batch.
  const std::vector<Json> traces = {Json::parse(R"({"resourceSpans":[{"resource":{"attributes":[
      {"key":"service.name","value":{"stringValue":"my.service"}}]},"scopeSpans":[{"scope":{"name":"my.library",
      "version":"1.0.0"},"spans":[{"traceId":"5B8EFFF798038103D269B633813FC60C","spanId":"EEE19B7EC3C1B174",
      "parentSpanId":"EEE19B7EC3C1B173","name":"I'm a server span","startTimeUnixNano":"1544712660000000000",
      "endTimeUnixNano":"1544712661000000000","kind":2,"attributes":[{"key":"my.span.attr","value":{"stringValue":"some value"}}]}]}]}]})")};
  // Temporality 1 is delta in OTLP. The histogram has one bound and two counts, the second for
  // values above it; its sum of 2 over 2 values gives the average of 1.
  const std::vector<Json> metrics = {Json::parse(R"({"resourceMetrics":[{"resource":{"attributes":[]},
      "scopeMetrics":[{"scope":{"name":"my.library"},"metrics":[
      {"name":"my.counter","unit":"1","description":"I am a Counter","sum":{"aggregationTemporality":1,
       "isMonotonic":true,"dataPoints":[{"asDouble":5,"startTimeUnixNano":"1544712660300000000",
       "timeUnixNano":"1544712660300000000","attributes":[{"key":"my.counter.attr","value":{"stringValue":"some value"}}]}]}},
      {"name":"my.gauge","unit":"1","description":"I am a Gauge","gauge":{"dataPoints":[{"asDouble":10,
       "timeUnixNano":"1544712660300000000"}]}},
      {"name":"my.histogram","unit":"1","histogram":{"aggregationTemporality":1,"dataPoints":[{
       "startTimeUnixNano":"1544712660300000000","timeUnixNano":"1544712660300000000","count":2,"sum":2,
       "bucketCounts":[1,1],"explicitBounds":[1],"min":0,"max":2}]}}]}]}]})")};
  LiveTraceViewer traceViewer;
  traceViewer.setEvents(&log);
  LiveMetricsViewer metricsViewer;
  metricsViewer.setEvents(&log);
  std::vector<Json> both = traces;
  stream("otel.trace", both);
  // The metric goes out on the call that stream() left open, after the trace is already in the
  // log.
  for (const auto& exported : metrics) TestDeveloperToolkit::sendRecord(*developer.logCalls().front(), "otel.metric", exported);
  // Both viewers read the same log, and each counts both records as processed, including the one
  // of the kind it does not display.
  ASSERT_TRUE(testing::pumpUntil([&] { return metricsViewer.state().processedCount() == 2; }));
  ASSERT_TRUE(testing::pumpUntil([&] { return traceViewer.processedCount() == 2; }));
  // Its parent never arrives: the span waits at the top.
  ASSERT_EQ(traceViewer.tree()->rows().rows.size(), 1u);
  EXPECT_EQ(spanLabel(traceViewer.collection().at(0)), "I'm a server span (1.0s)");
  EXPECT_EQ(metricsViewer.shownText().toStdString(),
            "my.counter = 5 1\n"
            "my.gauge = 10 1\n"
            "my.histogram count=2 avg=1.0000 1 min=0 max=2 p50=1 p95=1 buckets=[<=1:1, >1:1]\n");
}

}  // namespace
}  // namespace tandrel::devtools
