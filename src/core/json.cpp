/*
 * Reads typed members out of parsed JSON, parses text under a nesting limit and turns values back
 * into text. The opt and req accessors go through field() and one of two checking templates, which
 * raise a TypeError naming the key when the type does not fit. Both parse() and tryParse() rely on
 * parseWithinDepth(); they differ only in how a failure reaches the caller, as a FormatError or as
 * an empty result.
 */
#include "core/json.h"
#include "core/json_nesting.h"
#include "core/json_reader.h"
#include "core/json_try_parse.h"

#include "core/errors.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tandrel::json {

// Takes the shortest digits that read back as the same double and places the point by the
// exponent: plain notation from 1e-6 to below 1e21, exponent notation outside that range.
std::string doubleText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, size_t(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out = "-";
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // The exponent text has a sign and at least two digits, such as "+02"; atoi accepts both the
  // plus and the leading zero.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int k = int(digits.size());
  const int n = exponent + 1;  // the value is 0.<digits> * 10^n
  // 100 has digits "1" and n = 3, so two zeros are added before ".0".
  if (k <= n && n <= 21) {
    out += digits + std::string(size_t(n - k), '0') + ".0";
  } else if (0 < n && n <= 21) {
    // 12.5 has digits "125" and n = 2, so the point falls after "12".
    out += digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
  } else if (-6 < n && n <= 0) {
    // 0.00015 has digits "15" and n = -3, so three zeros follow the point.
    out += "0." + std::string(size_t(-n), '0') + digits;
  } else {
    // 1.5e21 has digits "15" and n = 22, giving "1.5e+21"; a single digit gets no point, as in
    // "1e+21".
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += n - 1 < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

// A value that is not an object answers like an object without the key. The pointer in the result
// leads into `object` and holds only while that is alive and unchanged.
Field field(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end()) return {};
  // Null carries no pointer, so callers must rule it out before they dereference the value.
  if (it->is_null()) return {Presence::null, nullptr};
  return {Presence::present, &*it};
}

const char* typeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "int";
    case Json::value_t::number_float: return "double";
    case Json::value_t::string: return "String";
    case Json::value_t::array: return "List";
    case Json::value_t::object: return "Map";
    case Json::value_t::binary: return "binary";
    case Json::value_t::discarded: return "discarded";
  }
  return "unknown";
}

namespace {

// Without a value the type is given as null: reqString on a null "id" reports "type 'null' is not
// a subtype of type 'String' for key 'id'".
[[noreturn]] void wrongType(std::string_view key, const char* expected, const Json* value) {
  std::string message = "type '";
  message += value ? typeName(*value) : "null";
  message += "' is not a subtype of type '";
  message += expected;
  message += "' for key '";
  message += key;
  message += "'";
  throw TypeError(message);
}

// A missing member yields a null pointer; one of the wrong type still throws.
template <class Check>
const Json* optional(const Json& object, std::string_view key, const char* expected, Check check) {
  auto f = field(object, key);
  if (f.isMissing()) return nullptr;
  if (!check(*f.value)) wrongType(key, expected, f.value);
  return f.value;
}

template <class Check>
const Json& required(const Json& object, std::string_view key, const char* expected, Check check) {
  auto f = field(object, key);
  // The missing test must come first, since the check dereferences the pointer. wrongType() does
  // not return, so the line below has a value.
  if (f.isMissing() || !check(*f.value)) wrongType(key, expected, f.value);
  return *f.value;
}

// True for signed and unsigned integers alike, but not for a float with a whole value such as 3.0.
bool isInt(const Json& v) { return v.is_number_integer(); }
bool isNumber(const Json& v) { return v.is_number(); }

std::int64_t toInt(const Json& v, std::string_view key) {
  // An unsigned value past the signed maximum, such as 9223372036854775808, would turn negative in
  // the conversion below.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
    throw RangeError("integer out of range for key '" + std::string(key) + "'");
  }
  return v.get<std::int64_t>();
}

}  // namespace

std::optional<std::string> optString(const Json& o, std::string_view key) {
  auto* v = optional(o, key, "String", [](const Json& x) { return x.is_string(); });
  if (!v) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> optBool(const Json& o, std::string_view key) {
  auto* v = optional(o, key, "bool", [](const Json& x) { return x.is_boolean(); });
  if (!v) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::int64_t> optInt(const Json& o, std::string_view key) {
  auto* v = optional(o, key, "int", isInt);
  if (!v) return std::nullopt;
  return toInt(*v, key);
}

// Integers are accepted too; beyond 2^53 they may be rounded, so 9007199254740993 becomes
// 9007199254740992.
std::optional<double> optNumber(const Json& o, std::string_view key) {
  auto* v = optional(o, key, "num", isNumber);
  if (!v) return std::nullopt;
  return v->get<double>();
}

const Json* optObject(const Json& o, std::string_view key) {
  return optional(o, key, "Map<String, dynamic>", [](const Json& x) { return x.is_object(); });
}

const Json* optArray(const Json& o, std::string_view key) {
  return optional(o, key, "List<dynamic>", [](const Json& x) { return x.is_array(); });
}

std::string reqString(const Json& o, std::string_view key) {
  return required(o, key, "String", [](const Json& x) { return x.is_string(); }).get<std::string>();
}

bool reqBool(const Json& o, std::string_view key) {
  return required(o, key, "bool", [](const Json& x) { return x.is_boolean(); }).get<bool>();
}

std::int64_t reqInt(const Json& o, std::string_view key) {
  return toInt(required(o, key, "int", isInt), key);
}

double reqNumber(const Json& o, std::string_view key) {
  return required(o, key, "num", isNumber).get<double>();
}

// The reference leads into `o`, so calling this on a temporary leaves it dangling once the full
// expression ends.
const Json& reqObject(const Json& o, std::string_view key) {
  return required(o, key, "Map<String, dynamic>", [](const Json& x) { return x.is_object(); });
}

const Json& reqArray(const Json& o, std::string_view key) {
  return required(o, key, "List<dynamic>", [](const Json& x) { return x.is_array(); });
}

namespace {

// The library's own builder (fed by the core reader, iterative), stopped at the
// first container past the limit.
class DepthLimitedBuilder final : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  // The second argument makes the base class throw the errors it meets instead of only recording
  // them.
  explicit DepthLimitedBuilder(Json& result) : Base(result, true) {}

  // enter() is asked first, so a refused container never reaches the tree; the false result tells
  // the reader to stop.
  bool start_object(std::size_t length) { return nesting_.enter() && Base::start_object(length); }
  bool end_object() {
    // Balances the enter() of the matching start, so that siblings do not add up as nesting.
    nesting_.leave();
    return Base::end_object();
  }
  bool start_array(std::size_t length) { return nesting_.enter() && Base::start_array(length); }
  bool end_array() {
    nesting_.leave();
    return Base::end_array();
  }

  [[nodiscard]] bool tooDeep() const { return nesting_.tooDeep; }

private:
  JsonNesting nesting_;
};

}  // namespace

Json parseWithinDepth(std::string_view text) {
  Json result;
  DepthLimitedBuilder builder(result);
  const auto outcome = readJson(text, builder);
  // Tested before the outcome, because a refused container also cuts the read short and the text
  // itself may be well formed.
  if (builder.tooDeep()) throw FormatError("nesting deeper than " + std::to_string(kMaxJsonDepth));
  // Broken text: the library's own error, which says where.
  if (outcome == ReadOutcome::malformed) throwLibraryParseError(text);
  // Also reached for malformed text when the library's parser accepts it and so throws nothing
  // above.
  if (outcome != ReadOutcome::read) throw FormatError("malformed JSON");
  return result;
}

// Both kinds of failure leave as a FormatError with the same prefix, so callers need to catch one
// type only.
Json parse(std::string_view text) {
  try {
    return parseWithinDepth(text);
  } catch (const FormatError& e) {
    throw FormatError(std::string("invalid JSON: ") + e.what());
  } catch (const Json::exception& e) {
    throw FormatError(std::string("invalid JSON: ") + e.what());
  }
}

// Only failures of the text become an empty result; others, such as running out of memory, still
// propagate.
std::optional<Json> tryParse(std::string_view text) {
  try {
    return parseWithinDepth(text);
  } catch (const FormatError&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

namespace {

// Parse events dropped; only the library's verdict on the text matters.
struct JsonLibraryVerdict final {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    // The template parameter keeps the concrete type: thrown through a base class reference, the
    // error would be sliced to that base.
    throw error;
  }
};

}  // namespace

// Parses the text a second time just to raise the error. It returns normally when the library
// finds nothing wrong, so a caller needs its own throw after it.
void throwLibraryParseError(std::string_view text) {
  JsonLibraryVerdict verdict;
  (void)Json::sax_parse(text, &verdict);
}

std::string dump(const Json& value) {
  // Replace invalid UTF-8 rather than throwing: text built by us is valid, and
  // a dump must never take the event loop down.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A string on its own comes back without quotes, but inside an array or object it goes through
// dump() and keeps them: "a" gives a, while ["a"] stays ["a"].
std::string textForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return doubleText(value.get<double>());
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::null: return "null";
    case Json::value_t::binary: {
      std::string out = "[";
      for (auto b : value.get_binary()) {
        // The text starts as "[", so a length above 1 means a byte is already written: 1 and 255
        // give "[1,255]".
        if (out.size() > 1) out += ",";
        out += std::to_string(unsigned(b));
      }
      return out + "]";
    }
    default: return json::dump(value);
  }
}

}  // namespace tandrel::json
