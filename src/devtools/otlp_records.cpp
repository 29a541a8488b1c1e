/*
 * Turns OTLP logs, traces and metrics from JSON into records and back. A fromJson reads its own
 * fields through the helpers of the unnamed namespace and passes nested objects on to their own
 * types through listOf, objectOrEmpty or optionalRecord; toJson goes the same way down with
 * listJson. A value of a wrong type mostly throws FormatError, and as nothing here catches it, one
 * bad record gives up the whole export. Histogram numbers are read leniently instead, and unknown
 * enum names or numbers become the unspecified value.
 */
#include "devtools/otlp_records.h"

#include "core/errors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace tandrel::devtools {
namespace {

// The position is the severity number, so the order must stay: severityName indexes the table and
// severityFromJson searches it. Position 13 is "warn".
constexpr std::array<const char*, kSeverityCount> kSeverityNames = {
    "unspecified", "trace", "trace2", "trace3", "trace4", "debug", "debug2", "debug3", "debug4",
    "info",        "info2", "info3",  "info4",  "warn",   "warn2", "warn3",  "warn4",  "error",
    "error2",      "error3", "error4", "fatal", "fatal2", "fatal3", "fatal4"};

// The position is the enum's value, for writing by index as well as for enumPosition; number 3 and
// "SPAN_KIND_CLIENT" both read as position 3.
constexpr std::array<const char*, 6> kSpanKindNames = {"SPAN_KIND_UNSPECIFIED", "SPAN_KIND_INTERNAL",
                                                       "SPAN_KIND_SERVER",      "SPAN_KIND_CLIENT",
                                                       "SPAN_KIND_PRODUCER",    "SPAN_KIND_CONSUMER"};

constexpr std::array<const char*, 3> kTemporalityNames = {"AGGREGATION_TEMPORALITY_UNSPECIFIED",
                                                          "AGGREGATION_TEMPORALITY_DELTA",
                                                          "AGGREGATION_TEMPORALITY_CUMULATIVE"};

// Used only to turn a numeric code into its name, as Status keeps the code as text.
constexpr std::array<const char*, 3> kStatusCodeNames = {"STATUS_CODE_UNSET", "STATUS_CODE_OK", "STATUS_CODE_ERROR"};

// Being noreturn, it can end a function such as strictInteger that would otherwise need a value to
// return. A message reads: "flags" is not an integer.
[[noreturn]] void refuse(std::string_view key, std::string_view what) {
  throw FormatError("\"" + std::string(key) + "\" " + std::string(what));
}

// Puts an underscore before each capital and lowers it: "timeUnixNano" becomes "time_unix_nano".
// The 4 extra places hold the underscores of such keys without a second allocation.
std::string snakeCase(std::string_view camel) {
  std::string snake;
  snake.reserve(camel.size() + 4);
  for (const char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      snake.push_back('_');
      snake.push_back(char(c - 'A' + 'a'));
    } else {
      snake.push_back(c);
    }
  }
  return snake;
}

// The value under `key`, or under its snake_case form; null when neither is
// there (a null value counts as absent everywhere).
const Json* otlpField(const Json& object, std::string_view key) {
  // The key as given wins when both spellings are there, even if it holds null: the other one is
  // then not looked at. A key without capitals has no other spelling, so the second search is
  // skipped.
  auto it = object.find(key);
  if (it == object.end() && std::any_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    // Most records leave some fields out: the other spelling is looked up
    // without making a string for it.
    std::array<char, 64> snake{};
    std::size_t size = 0;
    for (const char c : key) {
      // A round writes up to two characters, so it goes on only while two are free. The keys used
      // in this code need at most 23, as "aggregation_temporality" does.
      if (size + 2 > snake.size()) break;
      if (c >= 'A' && c <= 'Z') {
        snake[size++] = '_';
        snake[size++] = char(c - 'A' + 'a');
      } else {
        snake[size++] = c;
      }
    }
    it = object.find(std::string_view(snake.data(), size));
  }
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Unlike otlpField this is also true for a key that holds null, which lets NumberDataPoint refuse
// a null "asDouble" instead of passing on to the next field.
bool otlpHasKey(const Json& object, std::string_view key) {
  return object.contains(key) || object.contains(snakeCase(key));
}

std::optional<std::int64_t> integerOfText(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a minus but no plus, hence the skipped first character.
  const auto [at, error] = std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), end, value);
  // The whole text must be used up: "12" passes, while "12a", "1.0" and a number too large for 64
  // bits give nothing.
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

// A JSON integer or its decimal text; reals and other texts are refused.
std::int64_t strictInteger(const Json& value, std::string_view key) {
  // Tested first, because an unsigned number also answers true to is_number_integer and would wrap
  // to a negative value above INT64_MAX.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) refuse(key, "is out of range");
    return std::int64_t(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // OTLP's JSON form writes 64-bit integers as text, so "1700000000000000000" is as good as the
  // number.
  if (value.is_string()) {
    if (const auto parsed = integerOfText(value.get_ref<const std::string&>())) return *parsed;
  }
  refuse(key, "is not an integer");
}

// Zero values are left out by OTLP writers: an absent time is 0.
std::int64_t timeOf(const Json& object, std::string_view key) {
  const Json* value = otlpField(object, key);
  return value ? strictInteger(*value, key) : 0;
}

// Never throws: whatever is no number, or no text that is one from end to end, counts as absent.
// "1.5" gives 1.5 and "1.5x" nothing.
std::optional<double> lenientNumber(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size()) return parsed;
  }
  return std::nullopt;
}

std::int64_t lenientInteger(const Json* value) {
  const auto number = lenientNumber(value);
  // Written as a negated range so that NaN, which fails both comparisons, also gives 0. The limits
  // lie just inside the 64-bit range, so the cast at the end cannot overflow.
  if (!number || !(*number > -9.2e18 && *number < 9.2e18)) return 0;
  // Integers as text keep every digit; the real only where there is none.
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_string()) {
    if (const auto exact = integerOfText(value->get_ref<const std::string&>())) return *exact;
  }
  // Left for reals and texts such as "1e3", which gives 1000; a fraction is cut off, so 2.9 gives
  // 2.
  return std::int64_t(*number);
}

std::optional<std::string> optionalText(const Json& object, std::string_view key) {
  const Json* value = otlpField(object, key);
  if (!value) return std::nullopt;
  // Absent and null are fine, but another type is refused rather than converted.
  if (!value->is_string()) refuse(key, "is not a text");
  return value->get<std::string>();
}

std::string textOrEmpty(const Json& object, std::string_view key) { return optionalText(object, key).value_or(""); }

const Json& objectOrEmpty(const Json& object, std::string_view key) {
  // One shared empty object stands in for an absent one, so a missing "scope" or "resource" reads
  // like one without fields. The result refers to it or into the argument, so it must not outlive
  // that argument.
  static const Json kEmpty = Json::object();
  const Json* value = otlpField(object, key);
  if (!value) return kEmpty;
  if (!value->is_object()) refuse(key, "is not an object");
  return *value;
}

template <class T>
std::optional<T> optionalRecord(const Json& object, std::string_view key) {
  const Json* value = otlpField(object, key);
  if (!value) return std::nullopt;
  if (!value->is_object()) refuse(key, "is not an object");
  // An empty object still makes a record with default fields; only an absent or null one gives
  // none.
  return T::fromJson(*value);
}

// Absent gives an empty list. An item that is no object, or whose own fromJson throws, ends the
// reading of the list as a whole.
template <class T>
std::vector<T> listOf(const Json& object, std::string_view key) {
  std::vector<T> items;
  const Json* value = otlpField(object, key);
  if (!value) return items;
  if (!value->is_array()) refuse(key, "is not a list");
  items.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_object()) refuse(key, "holds a value that is not an object");
    items.push_back(T::fromJson(item));
  }
  return items;
}

// An attribute's value or a body: a value wrapper, whose empty form (what
// OTLP writes for an empty value) is null.
Json wrappedValue(const Json& object, std::string_view key) {
  const Json* value = otlpField(object, key);
  if (!value) return nullptr;
  if (!value->is_object()) refuse(key, "is not a value object");
  // Has to come before unwrapValue, which throws on an empty object.
  if (value->empty()) return nullptr;
  return unwrapValue(*value);
}

template <std::size_t N>
int enumPosition(const Json& value, const std::array<const char*, N>& names, std::string_view key) {
  if (value.is_null()) return 0;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // Starts at 1, since position 0 is also the answer for a name that is not found.
    for (std::size_t i = 1; i < N; ++i) {
      if (text == names[i]) return int(i);
    }
    return 0;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // A number outside the table reads as 0 too, so with the three temporalities 2 is cumulative
    // and 7 is unspecified.
    return number >= 0 && number < std::int64_t(N) ? int(number) : 0;
  }
  // Reals, booleans, lists and objects end here.
  refuse(key, "is neither a name nor a number");
}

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
  // Made an array at the start, so that an empty list is written as [] and not as null.
  Json list = Json::array();
  for (const auto& item : items) list.push_back(item.toJson());
  return list;
}

void putAttributes(Json& object, const Attributes& attributes) {
  // Left out when empty; listOf reads the absent key back as an empty list.
  if (!attributes.empty()) object["attributes"] = listJson(attributes);
}

// Gives null for an absent field, which the enum readers turn into their unspecified value.
Json fieldOrNull(const Json& object, std::string_view key) {
  const Json* value = otlpField(object, key);
  return value ? *value : Json();
}

void requireObject(const Json& object, std::string_view what) {
  if (!object.is_object()) throw FormatError(std::string(what) + " is not an object");
}

}  // namespace

std::optional<Severity> severityFromNumber(std::int64_t number) {
  // Valid numbers run from 0, unspecified, to one below kSeverityCount, so the cast always lands
  // on a name of the table.
  if (number < 0 || number >= kSeverityCount) return std::nullopt;
  return Severity(int(number));
}

std::string severityName(Severity severity) { return kSeverityNames[std::size_t(severity)]; }

std::string severityJson(Severity severity) {
  std::string name = severityName(severity);
  // Goes through unsigned char because toupper is undefined for negative values. "warn2" ends as
  // "SEVERITY_NUMBER_WARN2".
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return "SEVERITY_NUMBER_" + name;
}

Severity severityFromJson(const Json& value) {
  if (value.is_null()) return Severity::unspecified;
  // A number outside the range becomes unspecified instead of refusing the record.
  if (value.is_number_integer()) return severityFromNumber(value.get<std::int64_t>()).value_or(Severity::unspecified);
  if (!value.is_string()) refuse("severityNumber", "is neither a name nor a number");
  std::string text = value.get<std::string>();
  // 16 is the length of the prefix. It is removed before lowering, so it is found only in
  // capitals; "SEVERITY_NUMBER_WARN2" and plain "Warn2" both end as "warn2", number 14.
  if (const auto prefix = text.find("SEVERITY_NUMBER_"); prefix != std::string::npos) text.erase(prefix, 16);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (int i = 0; i < kSeverityCount; ++i) {
    if (text == kSeverityNames[std::size_t(i)]) return Severity(i);
  }
  return Severity::unspecified;
}

std::string spanKindJson(SpanKind kind) { return kSpanKindNames[std::size_t(kind)]; }

SpanKind spanKindFromJson(const Json& value) { return SpanKind(enumPosition(value, kSpanKindNames, "kind")); }

std::string temporalityJson(AggregationTemporality temporality) {
  return kTemporalityNames[std::size_t(temporality)];
}

AggregationTemporality temporalityFromJson(const Json& value) {
  return AggregationTemporality(enumPosition(value, kTemporalityNames, "aggregationTemporality"));
}

// The type of the value picks the member name. Lists and objects go in as they are, without a
// wrapper around their elements.
Json wrapValue(const Json& value) {
  if (value.is_string()) return member("stringValue", value);
  if (value.is_boolean()) return member("boolValue", value);
  if (value.is_number_integer()) return member("intValue", value);
  if (value.is_number_float()) return member("doubleValue", value);
  if (value.is_array()) return member("arrayValue", value);
  if (value.is_object()) return member("kvlistValue", value);
  // Null ends here as a "stringValue" of null, which unwrapValue turns back into null.
  return member("stringValue", value);
}

Json unwrapValue(const Json& wrapper) {
  if (!wrapper.is_object() || wrapper.empty()) throw FormatError("a value is not a one-key object");
  // Takes the first member whatever its name and does not convert its value: an "intValue" of "5"
  // stays the text "5".
  return wrapper.begin().value();
}

Json Attribute::toJson() const {
  Json object = member("key", key);
  object["value"] = wrapValue(value);
  return object;
}

Attribute Attribute::fromJson(const Json& object) {
  requireObject(object, "an attribute");
  const Json* key = otlpField(object, "key");
  // The key is the one field an attribute must have; an absent value reads as null.
  if (!key || !key->is_string()) refuse("key", "is not a text");
  return {key->get<std::string>(), wrappedValue(object, "value")};
}

std::string attributeText(const Json& value) {
  // A text is given without quotes, anything else as its JSON, such as 12, true or null.
  return value.is_string() ? value.get_ref<const std::string&>() : value.dump();
}

Attributes attributesFrom(const Json& object) {
  Attributes attributes;
  // Anything but an object gives no attributes. Values are kept plain here; toJson puts the
  // wrapper on.
  if (!object.is_object()) return attributes;
  attributes.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) attributes.push_back({it.key(), it.value()});
  return attributes;
}

// Writes "attributes" even when empty, unlike putAttributes.
Json Resource::toJson() const { return member("attributes", listJson(attributes)); }

Resource Resource::fromJson(const Json& object) { return {listOf<Attribute>(object, "attributes")}; }

Json Scope::toJson() const { return member("name", name); }

Scope Scope::fromJson(const Json& object) { return {textOrEmpty(object, "name")}; }

Json LogRecord::toJson() const {
  // The time is written even when it is 0; the optional fields appear only when they are set.
  Json object = member("timeUnixNano", timeUnixNano);
  if (observedTimeUnixNano) object["observedTimeUnixNano"] = *observedTimeUnixNano;
  object["severityNumber"] = severityJson(severity);
  if (severityText) object["severityText"] = *severityText;
  object["body"] = wrapValue(body);
  putAttributes(object, attributes);
  return object;
}

LogRecord LogRecord::fromJson(const Json& object) {
  LogRecord record;
  record.timeUnixNano = timeOf(object, "timeUnixNano");
  // Not read with timeOf, which would turn an absent time into 0; here absent stays apart from 0.
  if (const Json* observed = otlpField(object, "observedTimeUnixNano")) {
    record.observedTimeUnixNano = strictInteger(*observed, "observedTimeUnixNano");
  }
  record.severity = severityFromJson(fieldOrNull(object, "severityNumber"));
  record.severityText = optionalText(object, "severityText");
  record.body = wrappedValue(object, "body");
  record.attributes = listOf<Attribute>(object, "attributes");
  return record;
}

Json ScopeLogs::toJson() const {
  Json object = member("scope", scope.toJson());
  object["logRecords"] = listJson(logRecords);
  return object;
}

ScopeLogs ScopeLogs::fromJson(const Json& object) {
  return {Scope::fromJson(objectOrEmpty(object, "scope")), listOf<LogRecord>(object, "logRecords")};
}

Json ResourceLogs::toJson() const {
  Json object = member("resource", resource.toJson());
  object["scopeLogs"] = listJson(scopeLogs);
  return object;
}

ResourceLogs ResourceLogs::fromJson(const Json& object) {
  return {Resource::fromJson(objectOrEmpty(object, "resource")), listOf<ScopeLogs>(object, "scopeLogs")};
}

Json OtlpLogExport::toJson() const { return member("resourceLogs", listJson(resourceLogs)); }

OtlpLogExport OtlpLogExport::fromJson(const Json& object) {
  requireObject(object, "a log export");
  // An object without "resourceLogs" is an empty export, not an error.
  return {listOf<ResourceLogs>(object, "resourceLogs")};
}

Json Status::toJson() const {
  Json object = {{"code", code}};
  if (message) object["message"] = *message;
  return object;
}

Status Status::fromJson(const Json& object) {
  Status status;
  if (const Json* code = otlpField(object, "code")) {
    if (code->is_number_integer()) {
      // Numbers become names, 2 giving "STATUS_CODE_ERROR" and an unknown number
      // "STATUS_CODE_UNSET". A text, in the next branch, is kept as it came, known or not.
      status.code = kStatusCodeNames[std::size_t(enumPosition(*code, kStatusCodeNames, "code"))];
    } else if (code->is_string()) {
      status.code = code->get<std::string>();
    } else {
      refuse("code", "is neither a name nor a number");
    }
  }
  status.message = optionalText(object, "message");
  return status;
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

Span Span::fromJson(const Json& object) {
  Span span;
  const auto traceId = optionalText(object, "traceId");
  const auto spanId = optionalText(object, "spanId");
  // The two ids are the only fields a span cannot do without. The others may be absent, but are
  // refused when their type is wrong.
  if (!traceId) refuse("traceId", "is missing");
  if (!spanId) refuse("spanId", "is missing");
  span.traceId = *traceId;
  span.spanId = *spanId;
  span.parentSpanId = optionalText(object, "parentSpanId");
  span.name = textOrEmpty(object, "name");
  span.kind = spanKindFromJson(fieldOrNull(object, "kind"));
  span.startTimeUnixNano = timeOf(object, "startTimeUnixNano");
  span.endTimeUnixNano = timeOf(object, "endTimeUnixNano");
  span.attributes = listOf<Attribute>(object, "attributes");
  span.status = optionalRecord<Status>(object, "status");
  if (const Json* flags = otlpField(object, "flags")) {
    // Only a JSON integer will do; a number written as text, accepted for the times, is refused
    // here.
    if (!flags->is_number_integer()) refuse("flags", "is not an integer");
    span.flags = flags->get<std::int64_t>();
  }
  return span;
}

// In a braced list of pairs that each begin with a text, the JSON library makes an object, not an
// array of arrays.
Json ScopeSpans::toJson() const { return {{"scope", scope.toJson()}, {"spans", listJson(spans)}}; }

ScopeSpans ScopeSpans::fromJson(const Json& object) {
  return {Scope::fromJson(objectOrEmpty(object, "scope")), listOf<Span>(object, "spans")};
}

Json ResourceSpans::toJson() const {
  return {{"resource", resource.toJson()}, {"scopeSpans", listJson(scopeSpans)}};
}

ResourceSpans ResourceSpans::fromJson(const Json& object) {
  return {Resource::fromJson(objectOrEmpty(object, "resource")), listOf<ScopeSpans>(object, "scopeSpans")};
}

Json OtlpTraceExport::toJson() const { return {{"resourceSpans", listJson(resourceSpans)}}; }

OtlpTraceExport OtlpTraceExport::fromJson(const Json& object) {
  requireObject(object, "a trace export");
  return {listOf<ResourceSpans>(object, "resourceSpans")};
}

Json NumberDataPoint::toJson() const {
  // The value always goes out as "asDouble", even when it was read from "asInt" or "asUint".
  Json object = {{"startTimeUnixNano", startTimeUnixNano}, {"timeUnixNano", timeUnixNano}, {"asDouble", value}};
  putAttributes(object, attributes);
  return object;
}

NumberDataPoint NumberDataPoint::fromJson(const Json& object) {
  NumberDataPoint point;
  point.startTimeUnixNano = timeOf(object, "startTimeUnixNano");
  point.timeUnixNano = timeOf(object, "timeUnixNano");
  // The first of the three fields found decides. An "asDouble" that is there but no number is
  // refused, without a look at "asInt".
  if (otlpHasKey(object, "asDouble")) {
    const Json* value = otlpField(object, "asDouble");
    if (!value || !value->is_number()) refuse("asDouble", "is not a number");
    point.value = value->get<double>();
  } else if (const Json* asInt = otlpField(object, "asInt")) {
    // May be a number or its text, so "42" gives 42.0. Beyond 2^53 a double cannot hold every
    // integer and the last digits may change.
    point.value = double(strictInteger(*asInt, "asInt"));
  } else if (const Json* asUint = otlpField(object, "asUint")) {
    point.value = double(strictInteger(*asUint, "asUint"));
  }
  point.attributes = listOf<Attribute>(object, "attributes");
  return point;
}

Json HistogramDataPoint::toJson() const {
  Json object = {{"startTimeUnixNano", startTimeUnixNano}, {"timeUnixNano", timeUnixNano}, {"count", count}};
  if (sum) object["sum"] = *sum;
  if (min) object["min"] = *min;
  if (max) object["max"] = *max;
  if (!bucketCounts.empty()) object["bucketCounts"] = bucketCounts;
  if (!explicitBounds.empty()) object["explicitBounds"] = explicitBounds;
  putAttributes(object, attributes);
  return object;
}

HistogramDataPoint HistogramDataPoint::fromJson(const Json& object) {
  HistogramDataPoint point;
  // Histogram numbers, times included, go through the lenient readers: an unreadable time or count
  // is 0, an unreadable sum, min or max is absent. Only the lists and the attributes can still
  // refuse the point.
  point.startTimeUnixNano = lenientInteger(otlpField(object, "startTimeUnixNano"));
  point.timeUnixNano = lenientInteger(otlpField(object, "timeUnixNano"));
  point.count = lenientInteger(otlpField(object, "count"));
  point.sum = lenientNumber(otlpField(object, "sum"));
  point.min = lenientNumber(otlpField(object, "min"));
  point.max = lenientNumber(otlpField(object, "max"));
  if (const Json* buckets = otlpField(object, "bucketCounts")) {
    if (!buckets->is_array()) refuse("bucketCounts", "is not a list");
    // An unreadable bucket is kept as 0 rather than skipped, or every later count would move to
    // the wrong bound.
    for (const auto& bucket : *buckets) point.bucketCounts.push_back(lenientInteger(&bucket));
  }
  if (const Json* bounds = otlpField(object, "explicitBounds")) {
    if (!bounds->is_array()) refuse("explicitBounds", "is not a list");
    // The same holds for a bound: it keeps its place with the value 0.
    for (const auto& bound : *bounds) point.explicitBounds.push_back(lenientNumber(&bound).value_or(0));
  }
  point.attributes = listOf<Attribute>(object, "attributes");
  return point;
}

Json Sum::toJson() const {
  return {{"dataPoints", listJson(dataPoints)},
          {"aggregationTemporality", temporalityJson(aggregationTemporality)},
          {"isMonotonic", isMonotonic}};
}

Sum Sum::fromJson(const Json& object) {
  Sum sum;
  sum.dataPoints = listOf<NumberDataPoint>(object, "dataPoints");
  // An absent temporality reads as unspecified, which LiveMetricEntry adds up like a delta.
  sum.aggregationTemporality = temporalityFromJson(fieldOrNull(object, "aggregationTemporality"));
  if (const Json* monotonic = otlpField(object, "isMonotonic")) {
    if (!monotonic->is_boolean()) refuse("isMonotonic", "is not a boolean");
    sum.isMonotonic = monotonic->get<bool>();
  }
  return sum;
}

Json Gauge::toJson() const { return {{"dataPoints", listJson(dataPoints)}}; }

Gauge Gauge::fromJson(const Json& object) { return {listOf<NumberDataPoint>(object, "dataPoints")}; }

Json Histogram::toJson() const {
  return {{"dataPoints", listJson(dataPoints)}, {"aggregationTemporality", temporalityJson(aggregationTemporality)}};
}

Histogram Histogram::fromJson(const Json& object) {
  return {listOf<HistogramDataPoint>(object, "dataPoints"),
          temporalityFromJson(fieldOrNull(object, "aggregationTemporality"))};
}

Json Metric::toJson() const {
  Json object = {{"name", name}};
  if (unit) object["unit"] = *unit;
  if (description) object["description"] = *description;
  if (sum) object["sum"] = sum->toJson();
  if (gauge) object["gauge"] = gauge->toJson();
  if (histogram) object["histogram"] = histogram->toJson();
  return object;
}

Metric Metric::fromJson(const Json& object) {
  Metric metric;
  metric.name = textOrEmpty(object, "name");
  metric.unit = optionalText(object, "unit");
  metric.description = optionalText(object, "description");
  // The three forms are read independently, so a metric may hold several of them or none; a form
  // under another name is not read and leaves a metric without points.
  metric.sum = optionalRecord<Sum>(object, "sum");
  metric.gauge = optionalRecord<Gauge>(object, "gauge");
  metric.histogram = optionalRecord<Histogram>(object, "histogram");
  return metric;
}

Json ScopeMetrics::toJson() const { return {{"scope", scope.toJson()}, {"metrics", listJson(metrics)}}; }

ScopeMetrics ScopeMetrics::fromJson(const Json& object) {
  return {Scope::fromJson(objectOrEmpty(object, "scope")), listOf<Metric>(object, "metrics")};
}

Json ResourceMetrics::toJson() const {
  return {{"resource", resource.toJson()}, {"scopeMetrics", listJson(scopeMetrics)}};
}

ResourceMetrics ResourceMetrics::fromJson(const Json& object) {
  return {Resource::fromJson(objectOrEmpty(object, "resource")), listOf<ScopeMetrics>(object, "scopeMetrics")};
}

Json OtlpMetricExport::toJson() const { return {{"resourceMetrics", listJson(resourceMetrics)}}; }

OtlpMetricExport OtlpMetricExport::fromJson(const Json& object) {
  requireObject(object, "a metric export");
  // Also accepts a single resource's metrics without the outer list: an object with "resource" and
  // "scopeMetrics" at the top becomes an export of one element. A "resourceMetrics" of null counts
  // as absent and does not prevent this.
  if (!otlpField(object, "resourceMetrics") && object.contains("resource")) return {{ResourceMetrics::fromJson(object)}};
  return {listOf<ResourceMetrics>(object, "resourceMetrics")};
}

}  // namespace tandrel::devtools
