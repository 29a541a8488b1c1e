/*
 * Checks how telemetry records become OTLP JSON and how a log level choice filters records by
 * severity. A severity starts as a plain number, is looked up as an enum value, and is then
 * written out as its JSON text or its short name. Logs, spans and metrics are built by hand and
 * their toJson results compared with parsed Json, so the line breaks inside the raw strings do not
 * matter. The filter tests take the same severity values, but the tests share no state and can run
 * in any order.
 */
#include "devtools/log_level_filter.h"
#include "devtools/otlp_records.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

TEST(OtlpRecordsTest, SeveritiesAreTheTwentyFiveOtlpNumbersWithTheirJsonTexts) {
  EXPECT_EQ(severityJson(*severityFromNumber(0)), "SEVERITY_NUMBER_UNSPECIFIED");
  EXPECT_EQ(severityJson(*severityFromNumber(9)), "SEVERITY_NUMBER_INFO");
  // Each named level spans four numbers: warn starts at 13, so 15 is the third of its group.
  EXPECT_EQ(severityJson(*severityFromNumber(15)), "SEVERITY_NUMBER_WARN3");
  EXPECT_EQ(severityName(*severityFromNumber(24)), "fatal4");
  // One step past either end gives an empty result, so a number from outside must be checked
  // before it is dereferenced as above.
  EXPECT_FALSE(severityFromNumber(25));
  EXPECT_FALSE(severityFromNumber(-1));
}

TEST(OtlpRecordsTest, WrapsEachJsonKindUnderItsValueKey) {
  // Only the outermost value is wrapped: the 1 and 2 inside the array stay bare. Null has no key
  // of its own and goes under stringValue as a null, so stringValue does not always hold text.
  const struct {
    Json value;
    Json wrapped;
  } cases[] = {
      {"a", {{"stringValue", "a"}}},
      {true, {{"boolValue", true}}},
      {42, {{"intValue", 42}}},
      {1.5, {{"doubleValue", 1.5}}},
      {Json::array({1, 2}), {{"arrayValue", Json::array({1, 2})}}},
      {Json{{"k", 1}}, {{"kvlistValue", {{"k", 1}}}}},
      {nullptr, {{"stringValue", nullptr}}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapValue(c.value), c.wrapped) << c.value.dump();
}

TEST(OtlpRecordsTest, WritesOptionalFieldsOnlyWhenPresentAndResourceAttributesAlways) {
  LogRecord record;
  record.timeUnixNano = 5;
  record.body = "hi";
  const OtlpLogExport exported{{{Resource{}, {{Scope{"s"}, {record}}}}}};
  // The record never sets a severity, yet the unspecified text is still written, just as the empty
  // attribute list of the resource is.
  EXPECT_EQ(exported.toJson(),
            Json::parse(R"({"resourceLogs":[{"resource":{"attributes":[]},"scopeLogs":[{"scope":{"name":"s"},
              "logRecords":[{"timeUnixNano":5,"severityNumber":"SEVERITY_NUMBER_UNSPECIFIED",
              "body":{"stringValue":"hi"}}]}]}]})"));
  Span span{"t", "s", std::nullopt, "n", SpanKind::internal, 1, 2, {{"k", "v"}}, std::nullopt, std::nullopt};
  EXPECT_EQ(span.toJson(), Json::parse(R"({"traceId":"t","spanId":"s","name":"n","kind":"SPAN_KIND_INTERNAL",
              "startTimeUnixNano":1,"endTimeUnixNano":2,"attributes":[{"key":"k","value":{"stringValue":"v"}}]})"));
  // The empty unit is written as an empty string, while the nullopt after it and the point's empty
  // last member leave no key at all.
  Metric metric{"m", "", std::nullopt, Sum{{NumberDataPoint{1, 2, 3, {}}}, AggregationTemporality::unspecified, false}};
  EXPECT_EQ(metric.toJson(), Json::parse(R"({"name":"m","unit":"","sum":{"dataPoints":[{"startTimeUnixNano":1,
              "timeUnixNano":2,"asDouble":3.0}],"aggregationTemporality":"AGGREGATION_TEMPORALITY_UNSPECIFIED",
              "isMonotonic":false}})"));
}

TEST(LogLevelFilterTest, ALevelPassesItsOwnSeveritiesOnly) {
  EXPECT_EQ(logLevelFilterLabel(LogLevelFilter::all), "All levels");
  EXPECT_EQ(logLevelFilterLabel(LogLevelFilter::warn), "Warn");
  EXPECT_EQ(logLevelFilterForSeverity(Severity::warn3), LogLevelFilter::warn);
  EXPECT_EQ(logLevelFilterForSeverity(Severity::fatal4), LogLevelFilter::fatal);
  // An unspecified severity belongs to no level, so only the "all" filter lets it through.
  EXPECT_EQ(logLevelFilterForSeverity(Severity::unspecified), std::nullopt);
  // A level is a group and not a minimum: warn turns away error and fatal4 as well as info4. The
  // warn rows test both edges of its group, warn and warn4, and the neighbour on each side.
  const struct {
    LogLevelFilter filter;
    Severity severity;
    bool passes;
  } cases[] = {
      {LogLevelFilter::all, Severity::unspecified, true},   {LogLevelFilter::trace, Severity::unspecified, false},
      {LogLevelFilter::warn, Severity::info4, false},       {LogLevelFilter::warn, Severity::warn, true},
      {LogLevelFilter::warn, Severity::warn4, true},        {LogLevelFilter::warn, Severity::error, false},
      {LogLevelFilter::warn, Severity::fatal4, false},      {LogLevelFilter::error, Severity::warn4, false},
      {LogLevelFilter::fatal, Severity::fatal, true},       {LogLevelFilter::debug, Severity::trace4, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logLevelAccepts(c.filter, c.severity), c.passes)
        << logLevelFilterLabel(c.filter).toStdString() << " " << severityName(c.severity);
  }
}

}  // namespace
}  // namespace tandrel::devtools
