// The exports made of a session's stored rows, read back by the
// OpenTelemetry protocol's own message definitions (npm
// @opentelemetry/otlp-transformer, through otlp_json_check.js).

#include "tandrel_studio/home/session_telemetry.h"

#include "support/node_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// The script reports what it finds as output text and is expected to exit with 0 even for bad
// exports, so a nonzero exit means the check itself did not run. EXPECT is used because ASSERT
// cannot stand in a function that returns a value.
std::string checkWithOtlpDefinitions(const Json& exports) {
  const auto result = testing::runNode(
      {QString::fromStdString(testing::sourceDir() + "/tests/tandrel_studio/home/otlp_json_check.js")},
      QByteArray::fromStdString(exports.dump()));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

// Keeps the order of the rows, each event being one export request of its own.
Json exportsOf(const ConvertedTelemetry& converted) {
  Json out = Json::array();
  for (const auto& event : converted.events) out.push_back(event->data());
  return out;
}

TEST(SessionTelemetryOtlpTest, ConvertedRowsAreExportRequestsOfTheProtocol) {
  std::vector<Json> logs;
  // 0 is the protocol's unspecified severity; the others run from 1, the lowest, to 24, the
  // highest it defines.
  for (int severity : {0, 1, 9, 13, 17, 21, 24}) {
    logs.push_back({{"created_at", "2026-03-01T10:20:30.123456Z"},
                    {"data",
                     {{"log", "entry " + std::to_string(severity)},
                      {"severity_number", severity},
                      {"severity_text", "TEXT"},
                      {"scope_name", "agent"},
                      {"resource_attributes", {{"service.name", "room"}, {"pid", 12}}},
                      {"log_attributes", {{"ok", true}, {"ratio", 0.25}, {"path", "/a"}}}}}});
  }
  // Only a time and a text, so the defaults for severity, scope and attributes are checked too.
  logs.push_back({{"created_at", "2026-03-01T10:20:30Z"}, {"data", {{"log", "bare"}}}});
  // The first row is a child whose parent is the second, listed after it. The second leaves out
  // parent, name and attributes and has a duration of 0.
  const auto spans = convertSessionSpans({
      Json::parse(R"({"created_at":"2026-03-01T10:20:30.5Z","duration":1500,
         "trace_id":"4bf92f3577b34da6a3ce929d0e0e4736","span_id":"00f067aa0ba902b7",
         "parent_span_id":"53995c3f42cd8ad8","span_name":"call","span_attributes":{"k":"v","n":3}})"),
      Json::parse(R"({"created_at":"2026-03-01T10:20:31Z","duration":0,
         "trace_id":"4bf92f3577b34da6a3ce929d0e0e4736","span_id":"53995c3f42cd8ad8"})"),
  });
  // A fractional value with an end time in microseconds, then a whole number without name, unit or
  // attributes.
  const auto metrics = convertSessionMetrics({
      Json::parse(R"({"started_at":"2026-03-01T10:20:30Z","ended_at":"2026-03-01T10:21:30.000001Z","value":2.5,
         "metric_name":"tokens","metric_unit":"1","metric_attributes":{"model":"m"}})"),
      Json::parse(R"({"started_at":"2026-03-01T10:20:30Z","ended_at":"2026-03-01T10:21:30Z","value":7})"),
  });
  // A dropped row would leave a smaller export that could still pass the check, so the counts come
  // first.
  ASSERT_EQ(spans.events.size(), 2u);
  ASSERT_EQ(metrics.events.size(), 2u);
  const Json exports = {{"logs", exportsOf(convertSessionLogs(logs))},
                        {"traces", exportsOf(spans)},
                        {"metrics", exportsOf(metrics)}};
  ASSERT_EQ(exports["logs"].size(), logs.size());
  EXPECT_EQ(checkWithOtlpDefinitions(exports), "ok\n") << exports.dump(2);
}

// The check is not vacuous: a member the protocol does not have, an enum
// name it does not know and a short identifier are each reported.
TEST(SessionTelemetryOtlpTest, TheCheckReportsWhatTheProtocolDoesNotHave) {
  auto spans = convertSessionSpans({Json::parse(R"({"created_at":"2026-03-01T10:20:30Z","duration":1,
      "trace_id":"4bf92f3577b34da6a3ce929d0e0e4736","span_id":"00f067aa0ba902b7"})")});
  // A copy of a valid export, so that the three edits below are its only differences.
  Json bad = spans.events.at(0)->data();
  Json& span = bad["resourceSpans"][0]["scopeSpans"][0]["spans"][0];
  span["kind"] = "SPAN_KIND_ODD";
  span["colour"] = "red";
  // Three hex digits, where an 8 byte identifier takes 16.
  span["parentSpanId"] = "abc";
  const std::string out = checkWithOtlpDefinitions({{"traces", Json::array({bad})}});
  EXPECT_NE(out.find(".kind:"), std::string::npos) << out;
  EXPECT_NE(out.find(".colour:"), std::string::npos) << out;
  EXPECT_NE(out.find(".parentSpanId: not 8 bytes"), std::string::npos) << out;
}

}  // namespace
}  // namespace tandrel::studio
