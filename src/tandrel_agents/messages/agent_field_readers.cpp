/*
 * Reads typed values out of loosely typed JSON. Callers pass the pointer from lookup to a reader,
 * so a missing key and a value of the wrong type usually end the same way: absent, empty or the
 * fallback. The required readers throw ArgumentError through missingField instead. Some
 * conversions throw even for optional fields: a non-finite double read as an integer, a map value
 * that is no double, and a list element that is no object.
 */
#include "tandrel_agents/messages/agent_field_readers.h"

#include "core/errors.h"
#include "core/integer_text.h"
#include "core/text_codec.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tandrel::lenient::agent {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

[[noreturn]] void notAnObject(const Json& value) {
  throw TypeError(std::string("type '") + json::typeName(value) +
                  "' is not a subtype of type 'Map<String, dynamic>' in type cast");
}

std::int64_t truncateDouble(double d) {
  // Has to come first: NaN compares false with both bounds below and would reach the cast.
  if (!std::isfinite(d)) throw UnsupportedError("Infinity or NaN toInt");
  const double t = std::trunc(d);
  // Casting a double outside the int64 range is undefined, so such values are clamped: 1e19 gives
  // the maximum. The upper test uses >= because 2^63 itself does not fit, while -2^63 does. Within
  // range the fraction is dropped, so -2.7 gives -2.
  if (t >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (t < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

}  // namespace

// The pointer refers into the object and is valid only as long as that is. A key holding JSON null
// gives a non-null pointer, so readers still have to check the type.
const Json* lookup(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Must not return: the required readers dereference their pointer or optional right after calling
// it.
void missingField(const Json& object, std::string_view what, std::string_view key) {
  throw ArgumentError("json", "missing " + std::string(what) + " field '" + std::string(key) + "'",
                      json::dump(object));
}

std::string requiredString(const Json& object, std::string_view key) {
  const Json* v = lookup(object, key);
  if (!v || !v->is_string()) missingField(object, "string", key);
  return v->get<std::string>();
}

// Returns a reference into the object, so the object must outlive its use.
const Json& requiredMap(const Json& object, std::string_view key) {
  const Json* v = lookup(object, key);
  if (!v || !v->is_object()) missingField(object, "object", key);
  return *v;
}

// Accepts whatever intOrNull converts, so 7.9 passes as 7.
std::int64_t requiredInt(const Json& object, std::string_view key) {
  auto v = intOrNull(lookup(object, key));
  if (!v) missingField(object, "integer", key);
  return *v;
}

// Nothing is converted: the number 5 gives nullopt, not "5", while an empty string counts as
// present.
std::optional<std::string> optionalString(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only a JSON true counts; the number 1 and the string "true" both give false.
bool flag(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

std::optional<bool> optionalBool(const Json* value) {
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::int64_t> parseIntText(std::string_view text) { return parseIntegerText(text); }

// The syntax is checked by hand because from_chars alone would accept "inf" and "nan" and would
// stop quietly at trailing characters, reading "1.5x" as 1.5. For example, " +1.5e3 " is trimmed,
// loses its plus sign and gives 1500.
std::optional<double> parseDoubleText(std::string_view text) {
  text = trimmed(text);
  // [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
  size_t i = 0;
  auto digitsAt = [&](size_t& at) {
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool intPart = digitsAt(i);
  bool fracPart = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    fracPart = digitsAt(i);
  }
  // One side of the point is enough, so "5." and ".5" pass and "." fails. Empty text also leaves
  // here, which makes the later text.front() valid.
  if (!intPart && !fracPart) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digitsAt(i)) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars refuses a leading '+'.
  std::string_view body = text.front() == '+' ? text.substr(1) : text;
  double d = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), d);
  // Text with valid syntax can still be too large for a double, such as "1e999".
  if (res.ec != std::errc() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<std::int64_t> intOrNull(const Json* value) {
  if (!value) return std::nullopt;
  // Tested before is_number_integer, which is also true for unsigned numbers; a value above the
  // int64 maximum would otherwise wrap to a negative one. It gives nullopt here, whereas a double
  // that large is clamped.
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) return truncateDouble(value->get<double>());
  if (value->is_string()) return parseIntText(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<Json> numOrNull(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number()) return *value;
  if (!value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  // Integers are tried first because parseDoubleText would also accept "3" and turn it into 3.0.
  if (auto i = parseIntText(text)) return Json(*i);
  if (auto d = parseDoubleText(text)) return Json(*d);
  return std::nullopt;
}

std::optional<double> doubleOrNull(const Json* value) {
  auto n = numOrNull(value);
  if (!n) return std::nullopt;
  return n->get<double>();
}

std::optional<Json> dynamicMapOrNull(const Json* value) {
  if (!value || !value->is_object()) return std::nullopt;
  return *value;
}

// All or nothing: the first value whose text form is not a finite double throws, and no partial
// map is returned.
std::optional<Json> doubleMapOrNull(const Json* value) {
  if (!value || !value->is_object()) return std::nullopt;
  Json out = Json::object();
  for (const auto& [key, v] : value->items()) {
    if (v.is_number()) {
      out[key] = v.get<double>();
      continue;
    }
    const std::string text = textForm(v);
    auto d = parseDoubleText(text);
    if (!d) throw FormatError("Invalid double: " + text);
    out[key] = *d;
  }
  return out;
}

Json doubleMap(const Json* value) {
  auto m = doubleMapOrNull(value);
  return m ? std::move(*m) : Json::object();
}

Json stringMap(const Json* value) {
  Json out = Json::object();
  if (!value || !value->is_object()) return out;
  for (const auto& [key, v] : value->items()) out[key] = textForm(v);
  return out;
}

std::optional<std::vector<std::string>> stringListOrNull(const Json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& element : *value) out.push_back(textForm(element));
  return out;
}

std::vector<std::string> stringList(const Json* value, const std::vector<std::string>& fallback) {
  auto list = stringListOrNull(value);
  // The fallback replaces only a missing or non-array value; an empty array stays an empty list.
  return list ? std::move(*list) : fallback;
}

const Json& castObject(const Json& value) {
  if (!value.is_object()) notAnObject(value);
  return value;
}

std::optional<Json> mapListOrNull(const Json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  // Run only for the TypeError that castObject throws on an element that is not an object.
  for (const auto& element : *value) (void)castObject(element);
  return *value;
}

QByteArray bytesOrEmpty(const Json* value) {
  if (!value) return {};
  if (value->is_binary()) {
    const auto& b = value->get_binary();
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
  }
  if (value->is_array()) {
    QByteArray out;
    out.reserve(qsizetype(value->size()));
    for (const auto& element : *value) {
      // Fractions and non-numbers become -1 and fail the range check. One bad element discards
      // everything, so [1, 256] gives no bytes rather than one, and callers cannot tell that from
      // an empty array.
      auto v = element.is_number_integer() ? element.get<std::int64_t>() : -1;
      if (v < 0 || v > 255) return {};
      out.append(char(v));
    }
    return out;
  }
  if (value->is_string() && !value->get_ref<const std::string&>().empty()) {
    return base64Decode(value->get_ref<const std::string&>());
  }
  return {};
}

}  // namespace tandrel::lenient::agent
