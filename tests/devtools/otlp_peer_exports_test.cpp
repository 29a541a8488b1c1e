// Exports as other implementations write them: log records emitted through
// npm's OpenTelemetry SDK and serialized by its OTLP JSON serializer, and
// the shapes of the protocol's example files (integer enums, a gauge point
// without a start time). Each reads whole and survives our writer.

#include "devtools/otlp_records.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

// Exports made outside this code base are read by the OTLP readers, checked field by field and
// written back. The log exports come from a Node script that prints a JSON array, which this
// function runs and splits into its elements; the trace and metric shapes are literal texts. If
// the script fails or prints something else, parsing yields a discarded value instead of an
// exception and the result is an empty list, so the size check in the first test stops it there.
// Comparing a second reading with the first shows that the writer loses nothing the reader kept.
std::vector<Json> sdkLogExports() {
  const auto result = testing::runNodeScript(testing::sourceDir() + "/tests/devtools/otel_log_exports.mjs");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const Json parsed = Json::parse(result.out, nullptr, false);
  return parsed.is_array() ? parsed.get<std::vector<Json>>() : std::vector<Json>{};
}

TEST(OtlpPeerExportsTest, TheSdksLogExportsReadWholeAndRoundTrip) {
  const auto exports = sdkLogExports();
  // An assertion that ends the test, because all that follows depends on these exports.
  ASSERT_EQ(exports.size(), 2u);
  std::vector<LogRecord> records;
  for (const auto& data : exports) {
    const auto exported = OtlpLogExport::fromJson(data);
    EXPECT_EQ(OtlpLogExport::fromJson(exported.toJson()), exported);
    for (const auto& resource : exported.resourceLogs) {
      // Attributes are kept as an ordered list, so the position is checked as well as the value.
      EXPECT_EQ(resource.resource.attributes.at(0), (Attribute{"service.name", "room-agent"}));
      for (const auto& scope : resource.scopeLogs) {
        EXPECT_EQ(scope.scope.name, "loopback.toolkit");
        // The records of both exports go into one list in reading order, and the positions used
        // below depend on that.
        records.insert(records.end(), scope.logRecords.begin(), scope.logRecords.end());
      }
    }
  }
  // There is one record for each severity number from 1 to 24, followed by four special ones at 24
  // to 27. The check must stop the test, since the lines below index without a bounds check.
  ASSERT_EQ(records.size(), 28u);
  for (int n = 1; n <= 24; ++n) {
    const auto& record = records[std::size_t(n - 1)];
    EXPECT_EQ(int(record.severity), n);
    // The expected times are milliseconds turned into nanoseconds: n = 1 gives
    // 1700000000001000000. Doubles of that size are 256 apart, so a reader that went through one
    // would get some of these wrong.
    EXPECT_EQ(record.timeUnixNano, (1'700'000'000'000 + n) * 1'000'000);
    EXPECT_EQ(record.observedTimeUnixNano, record.timeUnixNano);
    EXPECT_TRUE(record.body.is_string());
    // Every third record has the value 0, which must arrive as a value and not be taken for a
    // missing one.
    EXPECT_EQ(record.attributes.at(1), (Attribute{"attempt", n % 3}));
  }
  EXPECT_EQ(records[24].severity, Severity::unspecified);
  EXPECT_EQ(records[25].body["values"].size(), 3u);  // a kvlist body stays in its OTLP form
  // A simple value loses its OTLP wrapper and becomes a plain number.
  EXPECT_EQ(records[26].body, Json(42));
  // A list attribute keeps its "values" form, and the elements inside keep their type names.
  EXPECT_EQ(records[27].attributes.at(0).value, Json::parse(R"({"values":[{"intValue":1},{"intValue":2},{"intValue":3}]})"));
}

TEST(OtlpPeerExportsTest, TheProtocolExampleShapesRead) {
  const auto traces = OtlpTraceExport::fromJson(Json::parse(R"({"resourceSpans":[{"resource":{"attributes":[
      {"key":"service.name","value":{"stringValue":"my.service"}}]},"scopeSpans":[{"scope":{"name":"my.library",
      "version":"1.0.0","attributes":[{"key":"my.scope.attribute","value":{"stringValue":"some scope attribute"}}]},
      "spans":[{"traceId":"5B8EFFF798038103D269B633813FC60C","spanId":"EEE19B7EC3C1B174","parentSpanId":"EEE19B7EC3C1B173",
      "name":"I'm a server span","startTimeUnixNano":"1544712660000000000","endTimeUnixNano":"1544712661000000000",
      "kind":2,"attributes":[{"key":"my.span.attr","value":{"stringValue":"some value"}}]}]}]}]})"));
  const auto& span = traces.resourceSpans.at(0).scopeSpans.at(0).spans.at(0);
  // The kind is the integer 2 in the text; the reader maps it to the same value as the name would
  // give.
  EXPECT_EQ(span.kind, SpanKind::server);
  // Both times are written as strings, and the difference of exactly one second holds only if they
  // are read as integers.
  EXPECT_EQ(span.endTimeUnixNano - span.startTimeUnixNano, 1'000'000'000);

  const auto metrics = OtlpMetricExport::fromJson(Json::parse(R"({"resourceMetrics":[{"resource":{"attributes":[]},
      "scopeMetrics":[{"scope":{"name":"my.library"},"metrics":[
      {"name":"my.counter","unit":"1","description":"I am a Counter","sum":{"aggregationTemporality":1,
       "isMonotonic":true,"dataPoints":[{"asDouble":5,"startTimeUnixNano":"1544712660300000000",
       "timeUnixNano":"1544712660300000000","attributes":[{"key":"my.counter.attr","value":{"stringValue":"some value"}}]}]}},
      {"name":"my.gauge","unit":"1","description":"I am a Gauge","gauge":{"dataPoints":[{"asDouble":10,
       "timeUnixNano":"1544712660300000000"}]}},
      {"name":"my.histogram","unit":"1","histogram":{"aggregationTemporality":1,"dataPoints":[{
       "startTimeUnixNano":"1544712660300000000","timeUnixNano":"1544712660300000000","count":2,"sum":2,
       "bucketCounts":[1,1],"explicitBounds":[1],"min":0,"max":2}]}}]}]}]})"));
  const auto& list = metrics.resourceMetrics.at(0).scopeMetrics.at(0).metrics;
  ASSERT_EQ(list.size(), 3u);
  // Here too the enum is an integer, 1 for delta.
  EXPECT_EQ(list[0].sum->aggregationTemporality, AggregationTemporality::delta);
  // The gauge point has no start time, which reads as 0 and is not an error.
  EXPECT_EQ(list[1].gauge->dataPoints.at(0).startTimeUnixNano, 0);
  EXPECT_EQ(list[1].gauge->dataPoints.at(0).value, 10);
  EXPECT_EQ(list[2].histogram->dataPoints.at(0).bucketCounts, (std::vector<std::int64_t>{1, 1}));
  // Metrics that were not sent with a description or a start time must still compare equal after
  // writing and reading again.
  EXPECT_EQ(OtlpMetricExport::fromJson(metrics.toJson()), metrics);
  EXPECT_EQ(OtlpTraceExport::fromJson(traces.toJson()), traces);
}

}  // namespace
}  // namespace tandrel::devtools
