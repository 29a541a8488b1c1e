#include "devtools/otlp_records.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tandrel::devtools {
namespace {

constexpr std::array<const char*, kSeverityCount> kSeverityNames = {
    "unspecified", "trace", "trace2", "trace3", "trace4", "debug", "debug2", "debug3", "debug4",
    "info",        "info2", "info3",  "info4",  "warn",   "warn2", "warn3",  "warn4",  "error",
    "error2",      "error3", "error4", "fatal", "fatal2", "fatal3", "fatal4"};

// An object of one member, built in place: a braced {{key, value}} makes a
// two-element array per member first, which a session's tens of thousands
// of stored records pay for many times over.
Json member(const char* key, Json value) {
  Json object = Json::object();
  object[key] = std::move(value);
  return object;
}

template <class T>
Json listJson(const std::vector<T>& items) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(item.toJson());
  return list;
}

void putAttributes(Json& object, const Attributes& attributes) {
  if (!attributes.empty()) object["attributes"] = listJson(attributes);
}

}  // namespace

std::optional<Severity> severityFromNumber(std::int64_t number) {
  if (number < 0 || number >= kSeverityCount) return std::nullopt;
  return Severity(int(number));
}

std::string severityName(Severity severity) { return kSeverityNames[std::size_t(severity)]; }

std::string severityJson(Severity severity) {
  std::string name = severityName(severity);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return "SEVERITY_NUMBER_" + name;
}

std::string spanKindJson(SpanKind kind) {
  static constexpr std::array<const char*, 6> names = {"SPAN_KIND_UNSPECIFIED", "SPAN_KIND_INTERNAL",
                                                       "SPAN_KIND_SERVER",      "SPAN_KIND_CLIENT",
                                                       "SPAN_KIND_PRODUCER",    "SPAN_KIND_CONSUMER"};
  return names[std::size_t(kind)];
}

std::string temporalityJson(AggregationTemporality temporality) {
  static constexpr std::array<const char*, 3> names = {"AGGREGATION_TEMPORALITY_UNSPECIFIED",
                                                       "AGGREGATION_TEMPORALITY_DELTA",
                                                       "AGGREGATION_TEMPORALITY_CUMULATIVE"};
  return names[std::size_t(temporality)];
}

Json wrapValue(const Json& value) {
  if (value.is_string()) return member("stringValue", value);
  if (value.is_boolean()) return member("boolValue", value);
  if (value.is_number_integer()) return member("intValue", value);
  if (value.is_number_float()) return member("doubleValue", value);
  if (value.is_array()) return member("arrayValue", value);
  if (value.is_object()) return member("kvlistValue", value);
  return member("stringValue", value);
}

Json Attribute::toJson() const {
  Json object = member("key", key);
  object["value"] = wrapValue(value);
  return object;
}

Attributes attributesFrom(const Json& object) {
  Attributes attributes;
  if (!object.is_object()) return attributes;
  attributes.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) attributes.push_back({it.key(), it.value()});
  return attributes;
}

Json Resource::toJson() const { return member("attributes", listJson(attributes)); }

Json Scope::toJson() const { return member("name", name); }

Json LogRecord::toJson() const {
  Json object = member("timeUnixNano", timeUnixNano);
  if (observedTimeUnixNano) object["observedTimeUnixNano"] = *observedTimeUnixNano;
  object["severityNumber"] = severityJson(severity);
  if (severityText) object["severityText"] = *severityText;
  object["body"] = wrapValue(body);
  putAttributes(object, attributes);
  return object;
}

Json ScopeLogs::toJson() const {
  Json object = member("scope", scope.toJson());
  object["logRecords"] = listJson(logRecords);
  return object;
}

Json ResourceLogs::toJson() const {
  Json object = member("resource", resource.toJson());
  object["scopeLogs"] = listJson(scopeLogs);
  return object;
}

Json OtlpLogExport::toJson() const { return member("resourceLogs", listJson(resourceLogs)); }

Json SpanStatus::toJson() const {
  Json object = {{"code", code}};
  if (message) object["message"] = *message;
  return object;
}

Json Span::toJson() const {
  Json object = {{"traceId", traceId}, {"spanId", spanId}};
  if (parentSpanId) object["parentSpanId"] = *parentSpanId;
  object["name"] = name;
  object["kind"] = spanKindJson(kind);
  object["startTimeUnixNano"] = startTimeUnixNano;
  object["endTimeUnixNano"] = endTimeUnixNano;
  putAttributes(object, attributes);
  if (status) object["status"] = status->toJson();
  if (flags) object["flags"] = *flags;
  return object;
}

Json ScopeSpans::toJson() const { return {{"scope", scope.toJson()}, {"spans", listJson(spans)}}; }

Json ResourceSpans::toJson() const {
  return {{"resource", resource.toJson()}, {"scopeSpans", listJson(scopeSpans)}};
}

Json OtlpTraceExport::toJson() const { return {{"resourceSpans", listJson(resourceSpans)}}; }

Json NumberDataPoint::toJson() const {
  Json object = {{"startTimeUnixNano", startTimeUnixNano}, {"timeUnixNano", timeUnixNano}, {"asDouble", value}};
  putAttributes(object, attributes);
  return object;
}

Json Sum::toJson() const {
  return {{"dataPoints", listJson(dataPoints)},
          {"aggregationTemporality", temporalityJson(aggregationTemporality)},
          {"isMonotonic", isMonotonic}};
}

Json Metric::toJson() const {
  Json object = {{"name", name}};
  if (unit) object["unit"] = *unit;
  if (description) object["description"] = *description;
  if (sum) object["sum"] = sum->toJson();
  return object;
}

Json ScopeMetrics::toJson() const { return {{"scope", scope.toJson()}, {"metrics", listJson(metrics)}}; }

Json ResourceMetrics::toJson() const {
  return {{"resource", resource.toJson()}, {"scopeMetrics", listJson(scopeMetrics)}};
}

Json OtlpMetricExport::toJson() const { return {{"resourceMetrics", listJson(resourceMetrics)}}; }

}  // namespace tandrel::devtools
