#pragma once

// The OpenTelemetry records a room reports its telemetry in ("otel.log",
// "otel.trace", "otel.metric" events): one export each, in the JSON encoding
// of OTLP. `toJson` writes the OTLP JSON names, keys in the order of the
// fields below, times as JSON integers of nanoseconds since the Unix epoch;
// optional fields and empty attribute lists are left out.
//
// `fromJson` reads an export whole or throws FormatError: nothing partial.
// Besides the text names, it reads what standard exporters write: enums as
// integers (out of range: unspecified), snake_case keys, and zero values
// left out (absent times and number values read as 0). Times are 64-bit
// nanoseconds from an integer or its decimal text; a real number (1.7e18)
// is refused, as it cannot hold every nanosecond.

#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::devtools {

// The 25 OTLP severity numbers, by position.
enum class Severity : int {
  unspecified, trace, trace2, trace3, trace4, debug, debug2, debug3, debug4, info, info2, info3, info4,
  warn, warn2, warn3, warn4, error, error2, error3, error4, fatal, fatal2, fatal3, fatal4,
};
inline constexpr int kSeverityCount = 25;

// The severity of an OTLP severity number, or none outside 0 to 24.
[[nodiscard]] std::optional<Severity> severityFromNumber(std::int64_t number);
// "unspecified", "trace", … "fatal4": the text screens show.
[[nodiscard]] std::string severityName(Severity severity);
// "SEVERITY_NUMBER_" and the name in upper case.
[[nodiscard]] std::string severityJson(Severity severity);
// A severity as written: null or absent gives unspecified; a text loses its
// first "SEVERITY_NUMBER_" and names a severity in any case (else
// unspecified); an integer is its number (out of range: unspecified).
// Anything else is a FormatError.
[[nodiscard]] Severity severityFromJson(const Json& value);

enum class SpanKind { unspecified, internal, server, client, producer, consumer };
[[nodiscard]] std::string spanKindJson(SpanKind kind);
// Exact "SPAN_KIND_…" texts or the OTLP integers; anything else unspecified.
[[nodiscard]] SpanKind spanKindFromJson(const Json& value);

enum class AggregationTemporality { unspecified, delta, cumulative };
[[nodiscard]] std::string temporalityJson(AggregationTemporality temporality);
[[nodiscard]] AggregationTemporality temporalityFromJson(const Json& value);

// A value of the OTLP value union, carried as the one-key object its JSON
// type calls for ("stringValue", "boolValue", "intValue", "doubleValue",
// "arrayValue", "kvlistValue").
[[nodiscard]] Json wrapValue(const Json& value);
// The value of the wrapper's first key, as it stands ({"intValue": "42"}
// gives the text "42"). A wrapper that is not an object or has no key is a
// FormatError.
[[nodiscard]] Json unwrapValue(const Json& wrapper);

struct Attribute {
  std::string key;
  Json value;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static Attribute fromJson(const Json& object);
  friend bool operator==(const Attribute&, const Attribute&) = default;
};
using Attributes = std::vector<Attribute>;
// One attribute per entry of a JSON object, in its order; nothing for other values.
[[nodiscard]] Attributes attributesFrom(const Json& object);
// An attribute's value as the viewers show it: a text as it stands, any
// other value as its JSON text.
[[nodiscard]] std::string attributeText(const Json& value);

struct Resource {
  Attributes attributes;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static Resource fromJson(const Json& object);
  friend bool operator==(const Resource&, const Resource&) = default;
};

struct Scope {
  std::string name;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static Scope fromJson(const Json& object);
  friend bool operator==(const Scope&, const Scope&) = default;
};

struct LogRecord {
  std::int64_t timeUnixNano = 0;
  std::optional<std::int64_t> observedTimeUnixNano;
  Severity severity = Severity::unspecified;
  std::optional<std::string> severityText;
  Json body;
  Attributes attributes;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static LogRecord fromJson(const Json& object);
  friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

struct ScopeLogs {
  Scope scope;
  std::vector<LogRecord> logRecords;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static ScopeLogs fromJson(const Json& object);
  friend bool operator==(const ScopeLogs&, const ScopeLogs&) = default;
};

struct ResourceLogs {
  Resource resource;
  std::vector<ScopeLogs> scopeLogs;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static ResourceLogs fromJson(const Json& object);
  friend bool operator==(const ResourceLogs&, const ResourceLogs&) = default;
};

struct OtlpLogExport {
  std::vector<ResourceLogs> resourceLogs;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static OtlpLogExport fromJson(const Json& object);
  friend bool operator==(const OtlpLogExport&, const OtlpLogExport&) = default;
};

struct Status {
  std::string code = "STATUS_CODE_UNSET";
  std::optional<std::string> message;
  [[nodiscard]] Json toJson() const;
  // An integer code reads as its text: 0 unset, 1 ok, 2 error.
  [[nodiscard]] static Status fromJson(const Json& object);
  friend bool operator==(const Status&, const Status&) = default;
};

struct Span {
  std::string traceId;
  std::string spanId;
  std::optional<std::string> parentSpanId;
  std::string name;
  SpanKind kind = SpanKind::unspecified;
  std::int64_t startTimeUnixNano = 0;
  std::int64_t endTimeUnixNano = 0;
  Attributes attributes;
  std::optional<Status> status;
  std::optional<std::int64_t> flags;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static Span fromJson(const Json& object);
  friend bool operator==(const Span&, const Span&) = default;
};

struct ScopeSpans {
  Scope scope;
  std::vector<Span> spans;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static ScopeSpans fromJson(const Json& object);
  friend bool operator==(const ScopeSpans&, const ScopeSpans&) = default;
};

struct ResourceSpans {
  Resource resource;
  std::vector<ScopeSpans> scopeSpans;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static ResourceSpans fromJson(const Json& object);
  friend bool operator==(const ResourceSpans&, const ResourceSpans&) = default;
};

struct OtlpTraceExport {
  std::vector<ResourceSpans> resourceSpans;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static OtlpTraceExport fromJson(const Json& object);
  friend bool operator==(const OtlpTraceExport&, const OtlpTraceExport&) = default;
};

struct NumberDataPoint {
  std::int64_t startTimeUnixNano = 0;
  std::int64_t timeUnixNano = 0;
  double value = 0;
  Attributes attributes;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static NumberDataPoint fromJson(const Json& object);
  friend bool operator==(const NumberDataPoint&, const NumberDataPoint&) = default;
};

struct HistogramDataPoint {
  std::int64_t startTimeUnixNano = 0;
  std::int64_t timeUnixNano = 0;
  std::int64_t count = 0;
  std::optional<double> sum;
  std::optional<double> min;
  std::optional<double> max;
  std::vector<std::int64_t> bucketCounts;
  std::vector<double> explicitBounds;
  Attributes attributes;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static HistogramDataPoint fromJson(const Json& object);
  friend bool operator==(const HistogramDataPoint&, const HistogramDataPoint&) = default;
};

struct Sum {
  std::vector<NumberDataPoint> dataPoints;
  AggregationTemporality aggregationTemporality = AggregationTemporality::unspecified;
  bool isMonotonic = false;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static Sum fromJson(const Json& object);
  friend bool operator==(const Sum&, const Sum&) = default;
};

struct Gauge {
  std::vector<NumberDataPoint> dataPoints;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static Gauge fromJson(const Json& object);
  friend bool operator==(const Gauge&, const Gauge&) = default;
};

struct Histogram {
  std::vector<HistogramDataPoint> dataPoints;
  AggregationTemporality aggregationTemporality = AggregationTemporality::unspecified;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static Histogram fromJson(const Json& object);
  friend bool operator==(const Histogram&, const Histogram&) = default;
};

struct Metric {
  std::string name;
  std::optional<std::string> unit;
  std::optional<std::string> description;
  std::optional<Sum> sum;
  std::optional<Gauge> gauge;
  std::optional<Histogram> histogram;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static Metric fromJson(const Json& object);
  friend bool operator==(const Metric&, const Metric&) = default;
};

struct ScopeMetrics {
  Scope scope;
  std::vector<Metric> metrics;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static ScopeMetrics fromJson(const Json& object);
  friend bool operator==(const ScopeMetrics&, const ScopeMetrics&) = default;
};

struct ResourceMetrics {
  Resource resource;
  std::vector<ScopeMetrics> scopeMetrics;
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] static ResourceMetrics fromJson(const Json& object);
  friend bool operator==(const ResourceMetrics&, const ResourceMetrics&) = default;
};

struct OtlpMetricExport {
  std::vector<ResourceMetrics> resourceMetrics;
  [[nodiscard]] Json toJson() const;
  // An object without "resourceMetrics" but with "resource" is the export's
  // one resource.
  [[nodiscard]] static OtlpMetricExport fromJson(const Json& object);
  friend bool operator==(const OtlpMetricExport&, const OtlpMetricExport&) = default;
};

}  // namespace tandrel::devtools
