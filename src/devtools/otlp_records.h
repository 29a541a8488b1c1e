#pragma once

// The OpenTelemetry records a room reports its telemetry in ("otel.log",
// "otel.trace", "otel.metric" events): one export each, in the JSON encoding
// of OTLP. `toJson` writes the OTLP JSON names, keys in the order of the
// fields below, times as JSON integers of nanoseconds since the Unix epoch;
// optional fields and empty attribute lists are left out.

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

enum class SpanKind { unspecified, internal, server, client, producer, consumer };
[[nodiscard]] std::string spanKindJson(SpanKind kind);

enum class AggregationTemporality { unspecified, delta, cumulative };
[[nodiscard]] std::string temporalityJson(AggregationTemporality temporality);

// A value of the OTLP value union, carried as the one-key object its JSON
// type calls for ("stringValue", "boolValue", "intValue", "doubleValue",
// "arrayValue", "kvlistValue").
[[nodiscard]] Json wrapValue(const Json& value);

struct Attribute {
  std::string key;
  Json value;
  [[nodiscard]] Json toJson() const;
};
using Attributes = std::vector<Attribute>;
// One attribute per entry of a JSON object, in its order; nothing for other values.
[[nodiscard]] Attributes attributesFrom(const Json& object);

struct Resource {
  Attributes attributes;
  [[nodiscard]] Json toJson() const;
};

struct Scope {
  std::string name;
  [[nodiscard]] Json toJson() const;
};

struct LogRecord {
  std::int64_t timeUnixNano = 0;
  std::optional<std::int64_t> observedTimeUnixNano;
  Severity severity = Severity::unspecified;
  std::optional<std::string> severityText;
  Json body;
  Attributes attributes;
  [[nodiscard]] Json toJson() const;
};

struct ScopeLogs {
  Scope scope;
  std::vector<LogRecord> logRecords;
  [[nodiscard]] Json toJson() const;
};

struct ResourceLogs {
  Resource resource;
  std::vector<ScopeLogs> scopeLogs;
  [[nodiscard]] Json toJson() const;
};

struct OtlpLogExport {
  std::vector<ResourceLogs> resourceLogs;
  [[nodiscard]] Json toJson() const;
};

struct SpanStatus {
  std::string code = "STATUS_CODE_UNSET";
  std::optional<std::string> message;
  [[nodiscard]] Json toJson() const;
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
  std::optional<SpanStatus> status;
  std::optional<std::int64_t> flags;
  [[nodiscard]] Json toJson() const;
};

struct ScopeSpans {
  Scope scope;
  std::vector<Span> spans;
  [[nodiscard]] Json toJson() const;
};

struct ResourceSpans {
  Resource resource;
  std::vector<ScopeSpans> scopeSpans;
  [[nodiscard]] Json toJson() const;
};

struct OtlpTraceExport {
  std::vector<ResourceSpans> resourceSpans;
  [[nodiscard]] Json toJson() const;
};

struct NumberDataPoint {
  std::int64_t startTimeUnixNano = 0;
  std::int64_t timeUnixNano = 0;
  double value = 0;
  Attributes attributes;
  [[nodiscard]] Json toJson() const;
};

struct Sum {
  std::vector<NumberDataPoint> dataPoints;
  AggregationTemporality aggregationTemporality = AggregationTemporality::unspecified;
  bool isMonotonic = false;
  [[nodiscard]] Json toJson() const;
};

struct Metric {
  std::string name;
  std::optional<std::string> unit;
  std::optional<std::string> description;
  std::optional<Sum> sum;
  [[nodiscard]] Json toJson() const;
};

struct ScopeMetrics {
  Scope scope;
  std::vector<Metric> metrics;
  [[nodiscard]] Json toJson() const;
};

struct ResourceMetrics {
  Resource resource;
  std::vector<ScopeMetrics> scopeMetrics;
  [[nodiscard]] Json toJson() const;
};

struct OtlpMetricExport {
  std::vector<ResourceMetrics> resourceMetrics;
  [[nodiscard]] Json toJson() const;
};

}  // namespace tandrel::devtools
