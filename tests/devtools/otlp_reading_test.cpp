// The OTLP JSON readers: the forms standard exporters write (integer enums,
// snake_case keys, zero values left out), the forms they refuse, and round
// trips through the writers.

#include "core/errors.h"
#include "devtools/otlp_records.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

// Short JSON texts are given to the OTLP readers, and each is checked for the value it yields or
// for a FormatError. For logs, logExport wraps a single record in the levels around it and
// onlyRecord takes it out again, so a case shows nothing but the record. The cases draw the line
// between tolerance and refusal: a severity or kind that is not known becomes unspecified, while a
// field of the wrong type usually refuses the whole export. The last test goes the other way and
// starts from values built in C++, which must survive writing and reading.
Json logExport(const Json& record) {
  return {{"resourceLogs", {{{"resource", Json::object()}, {"scopeLogs", {{{"logRecords", {record}}}}}}}}};
}

LogRecord onlyRecord(const Json& record) {
  const auto exported = OtlpLogExport::fromJson(logExport(record));
  // at() is used so that a level lost by the reader fails the test with an exception instead of
  // reading past the end.
  return exported.resourceLogs.at(0).scopeLogs.at(0).logRecords.at(0);
}

TEST(OtlpReadingTest, LogRecordFieldsInTheFormsExportersWrite) {
  // The final 1 is the point of this number: doubles near 1.7e18 are 256 apart, so it survives
  // only if the time is handled as an integer all the way, from a string as well as from a number.
  const Json text = Json::parse(R"({"timeUnixNano":"1700000000000000001","body":{"stringValue":"x"}})");
  const Json integer = Json::parse(R"({"timeUnixNano":1700000000000000001,"body":{"stringValue":"x"}})");
  EXPECT_EQ(onlyRecord(text).timeUnixNano, 1700000000000000001);
  EXPECT_EQ(onlyRecord(text), onlyRecord(integer));

  const auto unspecified = onlyRecord(Json::parse(R"({"timeUnixNano":1,"body":{"stringValue":"x"}})"));
  EXPECT_EQ(unspecified.severity, Severity::unspecified);
  // The writer uses the enum's full name, also for a severity that was absent in the input.
  EXPECT_EQ(unspecified.toJson()["severityNumber"], "SEVERITY_NUMBER_UNSPECIFIED");

  const auto body = onlyRecord(Json::parse(R"({"timeUnixNano":1,"body":{"intValue":"42"}})"));
  // An integer sent as a string stays a string, so writing it back turns the intValue into a
  // stringValue. The text is kept, but not the kind.
  EXPECT_EQ(body.body, Json("42"));
  EXPECT_EQ(body.toJson()["body"], Json::parse(R"({"stringValue":"42"})"));

  // Names are accepted with or without the prefix and in either case. Unknown names and numbers
  // out of range give unspecified and do not refuse the record, so one odd severity does not cost
  // the whole export.
  const struct {
    const char* record;
    Severity severity;
  } severities[] = {
      {R"({"severityNumber":9})", Severity::info},
      {R"({"severityNumber":"SEVERITY_NUMBER_WARN2"})", Severity::warn2},
      {R"({"severityNumber":"WARN2"})", Severity::warn2},
      {R"({"severityNumber":"warn2"})", Severity::warn2},
      {R"({"severityNumber":"SEVERITY_NUMBER_NOTICE"})", Severity::unspecified},
      {R"({"severityNumber":99})", Severity::unspecified},
      {R"({"severityNumber":-1})", Severity::unspecified},
      {R"({"severity_number":17})", Severity::error},
  };
  for (const auto& c : severities) EXPECT_EQ(onlyRecord(Json::parse(c.record)).severity, c.severity) << c.record;

  // Zero values are left out: no time, no body.
  const auto empty = onlyRecord(Json::object());
  EXPECT_EQ(empty.timeUnixNano, 0);
  EXPECT_TRUE(empty.body.is_null());
  // The snake_case names also hold inside the body, where string_value is read like stringValue.
  const auto snake = onlyRecord(Json::parse(
      R"({"time_unix_nano":"5","observed_time_unix_nano":6,"severity_text":"W","body":{"string_value":"s"}})"));
  EXPECT_EQ(snake.timeUnixNano, 5);
  EXPECT_EQ(snake.observedTimeUnixNano, 6);
  EXPECT_EQ(snake.severityText, "W");
  EXPECT_EQ(snake.body, Json("s"));
}

TEST(OtlpReadingTest, RefusesWhatCannotBeReadWhole) {
  // Times must be whole numbers in plain digits that fit 64 bits: 1.7e18 is refused for being a
  // real number, "17e17" for its exponent, and the twenty nines for exceeding about 9.2e18. The
  // other texts have a wrong type, a body without its value wrapper, an attribute without a key,
  // or attributes given as a map. One such record is enough to refuse the export around it.
  const char* refused[] = {
      R"({"timeUnixNano":1.7e18,"body":{"stringValue":"x"}})",
      R"({"timeUnixNano":"17e17","body":{"stringValue":"x"}})",
      R"({"timeUnixNano":"99999999999999999999","body":{"stringValue":"x"}})",
      R"({"timeUnixNano":1,"severityNumber":1.5,"body":{"stringValue":"x"}})",
      R"({"timeUnixNano":1,"severityText":3,"body":{"stringValue":"x"}})",
      R"({"timeUnixNano":1,"body":"x"})",
      R"({"timeUnixNano":1,"body":{"stringValue":"x"},"attributes":[{"value":{"stringValue":"v"}}]})",
      R"({"timeUnixNano":1,"body":{"stringValue":"x"},"attributes":{"k":"v"}})",
      R"({"timeUnixNano":1,"body":{"stringValue":"x"},"attributes":[1]})",
  };
  for (const char* record : refused) {
    EXPECT_THROW((void)OtlpLogExport::fromJson(logExport(Json::parse(record))), FormatError) << record;
  }
  EXPECT_THROW((void)OtlpLogExport::fromJson(Json::array()), FormatError);
  EXPECT_THROW((void)OtlpLogExport::fromJson(Json("x")), FormatError);
  EXPECT_THROW((void)OtlpLogExport::fromJson(Json::parse(R"({"resourceLogs":[{"resource":[]}]})")), FormatError);
  // An object without resourceLogs is a valid, empty export, unlike the array and the string
  // above.
  EXPECT_EQ(OtlpLogExport::fromJson(Json::object()), OtlpLogExport{});
}

TEST(OtlpReadingTest, BodiesAndAttributesOfEveryValueKindComeBackAsTheyWere) {
  // The body nests a list inside a map, and the attribute "n" holds elements that are not wrapped
  // as OTLP values. Neither may be changed on the way through.
  const Json record = Json::parse(R"({"timeUnixNano":1,"body":{"kvlistValue":{"values":[{"key":"a",
      "value":{"arrayValue":{"values":[{"intValue":"1"},{"kvlistValue":{"values":[]}}]}}}]}},
      "attributes":[{"key":"b","value":{"boolValue":true}},{"key":"d","value":{"doubleValue":1.5}},
      {"key":"e","value":{}},{"key":"n","value":{"arrayValue":{"values":[[1,[2]],{"m":{}}]}}}]})");
  const auto read = onlyRecord(record);
  // Only the outer kvlistValue wrapper is taken off; what lies inside is kept exactly as it was
  // sent.
  EXPECT_EQ(read.body, record["body"]["kvlistValue"]);
  ASSERT_EQ(read.attributes.size(), 4u);
  EXPECT_EQ(read.attributes[0].value, Json(true));
  EXPECT_EQ(read.attributes[1].value, Json(1.5));
  // An empty value object is an attribute with a null value, and the attribute itself is kept.
  EXPECT_TRUE(read.attributes[2].value.is_null());
  EXPECT_EQ(onlyRecord(read.toJson()), read);
}

TEST(OtlpReadingTest, SpansReadIntegerKindsAndStatusCodes) {
  const auto read = [](const char* span) {
    const Json exported = {{"resourceSpans", {{{"scopeSpans", {{{"spans", {Json::parse(span)}}}}}}}}};
    // The span is returned by value, because the export it lies in ends with this statement.
    return OtlpTraceExport::fromJson(exported).resourceSpans.at(0).scopeSpans.at(0).spans.at(0);
  };
  EXPECT_EQ(read(R"({"traceId":"t","spanId":"s","kind":2,"startTimeUnixNano":"1","endTimeUnixNano":"2"})").kind,
            SpanKind::server);
  EXPECT_EQ(read(R"({"traceId":"t","spanId":"s","kind":"SPAN_KIND_SERVER"})").kind, SpanKind::server);
  // Span kinds are matched exactly, in contrast to severities: the name in small letters gives
  // unspecified.
  EXPECT_EQ(read(R"({"traceId":"t","spanId":"s","kind":"span_kind_server"})").kind, SpanKind::unspecified);
  EXPECT_EQ(read(R"({"traceId":"t","spanId":"s","kind":9})").kind, SpanKind::unspecified);
  EXPECT_EQ(read(R"({"trace_id":"t","span_id":"s","parent_span_id":"p"})").parentSpanId, "p");
  // An empty status object is still a status, with the code unset, so the optional is filled.
  EXPECT_EQ(read(R"({"traceId":"t","spanId":"s","status":{}})").status->code, "STATUS_CODE_UNSET");
  EXPECT_EQ(read(R"({"traceId":"t","spanId":"s","status":{"code":2,"message":"m"}})").status,
            (Status{"STATUS_CODE_ERROR", "m"}));
  // A span needs its trace id, so this is refused and not read with an empty one.
  EXPECT_THROW((void)read(R"({"spanId":"s"})"), FormatError);
  EXPECT_THROW((void)read(R"({"traceId":"t","spanId":"s","flags":"1"})"), FormatError);
  // An unknown number as kind is tolerated above, but a boolean is the wrong type and is refused.
  EXPECT_THROW((void)read(R"({"traceId":"t","spanId":"s","kind":true})"), FormatError);
}

TEST(OtlpReadingTest, NumberPointsHistogramsAndTheBareResourceForm) {
  const auto point = [](const char* json) { return NumberDataPoint::fromJson(Json::parse(json)); };
  // When both values are present, asDouble is taken and asInt ignored.
  EXPECT_EQ(point(R"({"timeUnixNano":"2","asDouble":1.5,"asInt":"7"})").value, 1.5);
  EXPECT_EQ(point(R"({"startTimeUnixNano":1,"timeUnixNano":2,"asInt":"7"})").value, 7);
  EXPECT_EQ(point(R"({"asUint":"7"})").value, 7);
  // A point without any value field counts as 0, because exporters leave zero values out.
  EXPECT_EQ(point(R"({"timeUnixNano":2})").value, 0);
  EXPECT_EQ(point(R"({"timeUnixNano":2})").startTimeUnixNano, 0);
  EXPECT_EQ(point(R"({"as_int":3})").value, 3);
  // A point holds its value as a double and is written as asDouble, whichever field it was read
  // from.
  EXPECT_EQ(point(R"({"asUint":"7"})").toJson()["asDouble"], Json(7.0));
  // Integer fields may come as strings, asDouble may not. A null is refused as well, although a
  // missing field would have given 0.
  EXPECT_THROW((void)point(R"({"asDouble":"1.5"})"), FormatError);
  EXPECT_THROW((void)point(R"({"asDouble":null})"), FormatError);

  const auto histogram = HistogramDataPoint::fromJson(
      Json::parse(R"({"count":"12","bucketCounts":["1",2,"x"],"explicitBounds":["0.5",1],"sum":"bad"})"));
  EXPECT_EQ(histogram.count, 12);
  // Histograms are read more leniently than number points. A count that cannot be read becomes 0
  // and keeps its place, so the counts after it would still line up with their bounds; a sum that
  // cannot be read is treated as missing.
  EXPECT_EQ(histogram.bucketCounts, (std::vector<std::int64_t>{1, 2, 0}));
  EXPECT_EQ(histogram.explicitBounds, (std::vector<double>{0.5, 1}));
  EXPECT_EQ(histogram.sum, std::nullopt);

  const auto sum = Sum::fromJson(Json::parse(R"({"aggregationTemporality":1,"isMonotonic":true})"));
  EXPECT_EQ(sum.aggregationTemporality, AggregationTemporality::delta);
  EXPECT_EQ(Sum::fromJson(Json::parse(R"({"aggregation_temporality":"AGGREGATION_TEMPORALITY_CUMULATIVE"})"))
                .aggregationTemporality,
            AggregationTemporality::cumulative);
  EXPECT_THROW((void)Sum::fromJson(Json::parse(R"({"isMonotonic":1})")), FormatError);

  // An object that is itself one resource entry, without the resourceMetrics list around it, is
  // read as an export with a single resource. An empty object has neither form and gives none.
  const auto bare = OtlpMetricExport::fromJson(Json::parse(R"({"resource":{"attributes":[]},"scopeMetrics":[]})"));
  EXPECT_EQ(bare.resourceMetrics.size(), 1u);
  EXPECT_TRUE(OtlpMetricExport::fromJson(Json::object()).resourceMetrics.empty());
}

TEST(OtlpReadingTest, EveryWrittenExportReadsBackEqual) {
  // The body is a plain JSON object that is not in OTLP form, so the writer has to encode it in a
  // way that reads back to the same object.
  LogRecord record{1700000000000000001, 2, Severity::warn3, "WARN", Json{{"k", Json::array({1, "a"})}},
                   {{"n", 1}, {"s", "v"}}};
  // The default record next to the full one checks that fields left empty stay empty after the
  // round trip.
  const OtlpLogExport logs{{{Resource{{{"service.name", "room"}}}, {{Scope{"s"}, {record, LogRecord{}}}}}}};
  EXPECT_EQ(OtlpLogExport::fromJson(logs.toJson()), logs);

  // The second span sets nothing but its two ids and has no status, and it must come back without
  // one, not with an unset code.
  Span span{"t", "s", "p", "n", SpanKind::consumer, 1, 2, {{"k", false}}, Status{"STATUS_CODE_ERROR", "bad"}, 1};
  const OtlpTraceExport traces{{{Resource{}, {{Scope{}, {span, Span{"t2", "s2"}}}}}}};
  EXPECT_EQ(OtlpTraceExport::fromJson(traces.toJson()), traces);

  // A single metric carries a sum, a gauge and a histogram at once, so one round trip covers all
  // three. The histogram's min is 0, which has to come back as a value and not as missing.
  Metric metric{"m", "ms", "", Sum{{NumberDataPoint{1, 2, 3.5, {{"a", "b"}}}}, AggregationTemporality::cumulative, true},
                Gauge{{NumberDataPoint{0, 4, 7, {}}}},
                Histogram{{HistogramDataPoint{1, 2, 3, 4.5, 0, 9, {1, 2}, {0.5}, {{"h", 1}}}},
                          AggregationTemporality::delta}};
  const OtlpMetricExport metrics{{{Resource{}, {{Scope{"meter"}, {metric, Metric{}}}}}}};
  EXPECT_EQ(OtlpMetricExport::fromJson(metrics.toJson()), metrics);
}

}  // namespace
}  // namespace tandrel::devtools
