/*
 * Converts stored telemetry rows of JSON into room log events or log viewer records, and writes
 * rows out for export. The text and number readers treat an absent, null or wrongly typed field
 * alike as nothing, and the per-row converters decide from that whether a field is optional or the
 * whole row is dropped. Log rows pass through one shared reader whether they become events or
 * viewer lines. Spans and metrics are each wrapped in an export of their own, and the row loop
 * counts whatever a converter turned down. The functions share no changing state, so they can be
 * called in any order.
 */
#include "tandrel_studio/home/session_telemetry.h"

#include "core/timestamp.h"
#include "devtools/otlp_records.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace tandrel::studio {
namespace {

using namespace devtools;

// Folds a missing key and an explicit null into one case. The pointer leads into the row, so it is
// good only while the row lives unchanged.
const Json* telemetryField(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it == row.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> telemetryText(const Json& row, const char* key) {
  const Json* value = telemetryField(row, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string telemetryTextOr(const Json& row, const char* key) { return telemetryText(row, key).value_or(""); }

std::optional<double> telemetryNumber(const Json& row, const char* key) {
  const Json* value = telemetryField(row, key);
  if (!value || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<std::int64_t> telemetryInteger(const Json& row, const char* key) {
  const Json* value = telemetryField(row, key);
  if (!value || !value->is_number()) return std::nullopt;
  // Integers are read directly because a double is exact only up to 2^53. Other numbers lose their
  // fraction toward zero, so 12.7 gives 12, and the 9.0e18 bound keeps the cast inside the 64-bit
  // range, which ends near 9.22e18.
  if (value->is_number_integer()) return value->get<std::int64_t>();
  const double number = value->get<double>();
  if (!std::isfinite(number) || std::abs(number) > 9.0e18) return std::nullopt;
  return std::int64_t(number);
}

Attributes telemetryAttributes(const Json& row, const char* key) {
  const Json* value = telemetryField(row, key);
  return value ? attributesFrom(*value) : Attributes{};
}

// The text without the white space at its ends, as QString::trimmed
// reads white space; ASCII ends are cut in place, without the round trip
// through UTF-16 that tens of thousands of rows would pay.
std::string trimmedText(const std::string& text) {
  const auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && space((unsigned char)text[begin])) ++begin;
  while (end > begin && space((unsigned char)text[end - 1])) --end;
  // A byte of 0x80 or more at either end belongs to a multi-byte character that may itself be
  // white space, such as U+00A0 (bytes C2 A0), so QString decides. Such bytes further inside do
  // not matter, since only the ends are trimmed.
  if (begin < end && ((unsigned char)text[begin] >= 0x80 || (unsigned char)text[end - 1] >= 0x80)) {
    return QString::fromStdString(text).trimmed().toStdString();
  }
  return text.substr(begin, end - begin);
}

std::optional<LogRecord> logRecordOf(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  const Json* createdAt = telemetryField(row, "created_at");
  const auto time = createdAt ? unixNanosOf(*createdAt) : std::nullopt;
  const Json* data = telemetryField(row, "data");
  if (!time || !data || !data->is_object()) return std::nullopt;
  const auto body = telemetryText(*data, "log");
  if (!body) return std::nullopt;
  // An absent or null number leaves the severity unspecified and keeps the row. A number that is
  // present but unreadable, such as the string "9", clears it, and the row is dropped below.
  std::optional<Severity> severity = Severity::unspecified;
  if (telemetryField(*data, "severity_number")) {
    const auto number = telemetryInteger(*data, "severity_number");
    severity = number ? severityFromNumber(*number) : std::nullopt;
  }
  if (!severity) return std::nullopt;
  LogRecord record;
  record.timeUnixNano = *time;
  record.severity = *severity;
  record.severityText = telemetryText(*data, "severity_text");
  record.body = trimmedText(*body);
  record.attributes = telemetryAttributes(*data, "log_attributes");
  return record;
}

std::optional<RoomLogEvent> logEventOf(const Json& row) {
  auto record = logRecordOf(row);
  if (!record) return std::nullopt;
  // logRecordOf succeeded, so "data" is known to be present and an object.
  const Json& data = *telemetryField(row, "data");
  const OtlpLogExport exported{
      {{devtools::Resource{telemetryAttributes(data, "resource_attributes")},
        {{Scope{telemetryTextOr(data, "scope_name")}, {std::move(*record)}}}}}};
  return RoomLogEvent("otel.log", exported.toJson());
}

std::optional<RoomLogEvent> spanEventOf(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  const auto start = unixNanosOf(row.value("created_at", Json()));
  const auto duration = telemetryInteger(row, "duration");
  auto traceId = telemetryText(row, "trace_id");
  auto spanId = telemetryText(row, "span_id");
  if (!start || !duration || !traceId || !spanId) return std::nullopt;
  Span span;
  span.traceId = std::move(*traceId);
  span.spanId = std::move(*spanId);
  span.parentSpanId = telemetryText(row, "parent_span_id");
  span.name = telemetryTextOr(row, "span_name");
  span.kind = SpanKind::internal;
  span.startTimeUnixNano = *start;
  span.endTimeUnixNano = *start + *duration;
  span.attributes = telemetryAttributes(row, "span_attributes");
  const OtlpTraceExport exported{{{devtools::Resource{telemetryAttributes(row, "resource_attributes")},
                                   {{Scope{telemetryTextOr(row, "scope_name")}, {std::move(span)}}}}}};
  return RoomLogEvent("otel.trace", exported.toJson());
}

std::optional<RoomLogEvent> metricEventOf(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  const auto start = unixNanosOf(row.value("started_at", Json()));
  const auto end = unixNanosOf(row.value("ended_at", Json()));
  const auto value = telemetryNumber(row, "value");
  if (!start || !end || !value) return std::nullopt;
  NumberDataPoint point{*start, *end, *value, telemetryAttributes(row, "metric_attributes")};
  Metric metric;
  metric.name = telemetryTextOr(row, "metric_name");
  metric.unit = telemetryTextOr(row, "metric_unit");
  metric.sum = Sum{{std::move(point)}, AggregationTemporality::unspecified, false};
  const OtlpMetricExport exported{{{devtools::Resource{telemetryAttributes(row, "resource_attributes")},
                                    {{Scope{telemetryTextOr(row, "scope_name")}, {std::move(metric)}}}}}};
  return RoomLogEvent("otel.metric", exported.toJson());
}

// Each row ends up either as an event or in the skipped count, so the two add up to rows.size(),
// and the events keep the order of the rows.
template <class Convert>
ConvertedTelemetry convertRows(const std::vector<Json>& rows, Convert convert) {
  ConvertedTelemetry converted;
  converted.events.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto event = convert(row)) {
      converted.events.push_back(std::make_shared<const RoomLogEvent>(std::move(*event)));
    } else {
      ++converted.skipped;
    }
  }
  return converted;
}

}  // namespace

std::optional<std::int64_t> unixNanosOf(const Json& text) {
  if (!text.is_string()) return std::nullopt;
  const auto time = Timestamp::parseIso8601Utc(text.get_ref<const std::string&>());
  if (!time) return std::nullopt;
  // Checking against the maximum divided by 1000 before multiplying keeps the product in range.
  // One second after the epoch is 1,000,000 microseconds and gives 1,000,000,000 nanoseconds;
  // instants past about the year 2262 give none.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (time->micros() > limit || time->micros() < -limit) return std::nullopt;
  return time->micros() * 1000;
}

ConvertedTelemetry convertSessionLogs(const std::vector<Json>& rows) { return convertRows(rows, logEventOf); }

// Uses the same reader as convertSessionLogs, so both leave out the same rows.
SessionLogLines convertSessionLogLines(const std::vector<Json>& rows) {
  SessionLogLines lines;
  for (const auto& row : rows) {
    if (auto record = logRecordOf(row)) {
      lines.records.append(std::move(*record));
    } else {
      ++lines.skipped;
    }
  }
  return lines;
}

ConvertedTelemetry convertSessionSpans(const std::vector<Json>& rows) { return convertRows(rows, spanEventOf); }

ConvertedTelemetry convertSessionMetrics(const std::vector<Json>& rows) { return convertRows(rows, metricEventOf); }

QString sessionExportFileName(const QString& sessionId, ProjectSessionView view) {
  static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9._-]+"));
  QString id = sessionId;
  // An id such as "a b//c" becomes "a-b-c", since the pattern takes a whole run at once.
  id.replace(outside, QStringLiteral("-"));
  const char* suffix = view == ProjectSessionView::logs ? "logs" : view == ProjectSessionView::traces ? "spans" : "metrics";
  return "tandrel-session-" + id + "-" + suffix + ".json";
}

std::string sessionExportContent(const std::vector<Json>& rows) {
  Json array = Json::array();
  for (const auto& row : rows) {
    if (row.is_object()) array.push_back(row);
  }
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw. Rows are written as stored, so ones the converters skip are exported too, provided they
  // are objects.
  return array.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tandrel::studio
