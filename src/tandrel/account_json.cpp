/*
 * Cleans account JSON and reads it leniently. The null-stripping functions rebuild a value
 * recursively, and the number functions turn numbers or text into a 64-bit integer, with 0
 * standing for anything unreadable. `expectObject` is the strict counterpart: it throws TypeError
 * on a non-object and otherwise hands back the same reference, so the answer must outlive its use.
 * The list functions return copies of the object elements and skip the others.
 */
#include "tandrel/account_json.h"

#include "core/errors.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <string>

namespace tandrel::account {

// Works from the inside out: {"a":null,"b":[1,null,{"c":null}]} becomes {"b":[1,{}]}. Containers
// that become empty are kept, and array elements after a dropped null move up, so indexes may
// change. A null passed in directly comes back as null; it is the enclosing call that drops it.
Json jsonWithoutNulls(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      Json cleaned = jsonWithoutNulls(it.value());
      if (!cleaned.is_null()) out[it.key()] = std::move(cleaned);
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) {
      Json cleaned = jsonWithoutNulls(element);
      if (!cleaned.is_null()) out.push_back(std::move(cleaned));
    }
    return out;
  }
  return value;
}

Json jsonMapWithoutNulls(const Json& map) {
  if (!map.is_object()) return Json::object();
  return jsonWithoutNulls(map);
}

namespace {

// Accepts surrounding white space, one sign and a 0x prefix: " -0x1F " gives -31. A single foreign
// character makes the whole text 0, so "12a" is 0, not 12.
std::int64_t parseIntText(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return 0;
  // Accumulate as a negative number so that INT64_MIN fits.
  std::int64_t value = 0;
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (base == 16 && ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (base == 16 && ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return 0;
    }
    // Tests before multiplying, since signed overflow is undefined. With value -922337203685477580
    // in base 10, a digit 8 gives exactly INT64_MIN and passes; for a digit 9 the bound is
    // -922337203685477579, so the result is 0.
    if (value < (min + digit) / base) return 0;  // out of range: not an integer
    value = value * base - digit;
  }
  if (negative) return value;
  // INT64_MIN has no positive counterpart, so an unsigned 9223372036854775808 gives 0 instead of
  // overflowing in the negation.
  if (value == min) return 0;
  return -value;
}

}  // namespace

// Numbers out of range are clamped to the nearest limit, while text out of range gives 0. Unsigned
// values come first because `is_number_integer` is true for them as well.
std::int64_t parseInt(const Json& value) {
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    return u > std::uint64_t(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : std::int64_t(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    double d = std::trunc(value.get<double>());
    if (std::isnan(d)) return 0;
    // This literal rounds to 2^63 as a double, so the comparison catches the first value whose
    // cast would be undefined.
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);
  }
  if (value.is_string()) return parseIntText(value.get_ref<const std::string&>());
  return 0;
}

const Json& expectObject(const Json& answer) {
  if (!answer.is_object()) {
    throw TypeError(std::string("type '") + json::typeName(answer) +
                    "' is not a subtype of type 'Map<String, dynamic>'");
  }
  return answer;
}

std::vector<Json> objectsUnder(const Json& object, std::string_view key) {
  std::vector<Json> out;
  const Json* list = json::optArray(object, key);
  if (!list) return out;
  for (const auto& element : *list) {
    if (element.is_object()) out.push_back(element);
  }
  return out;
}

// `reqArray` is called for its check alone; elements that are not objects are still skipped.
std::vector<Json> requiredObjectsUnder(const Json& object, std::string_view key) {
  (void)json::reqArray(object, key);
  return objectsUnder(object, key);
}

std::int64_t pageTotal(const Json& object) {
  auto f = json::field(object, "total");
  return f.isPresent() ? parseInt(*f.value) : 0;
}

}  // namespace tandrel::account
