/*
 * Cleans nulls out of JSON by recursion and reads account answers leniently. The integer read
 * brings any JSON value into the signed 64-bit range, and the paging total relies on it; the list
 * readers keep the objects and pass over other elements.
 */
#include "tandrel/account/account_json.h"

#include "core/errors.h"
#include "core/integer_text.h"

#include <cmath>
#include <limits>
#include <string>

namespace tandrel::account {

Json jsonWithoutNulls(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      Json cleaned = jsonWithoutNulls(it.value());
      // The test comes after the recursion, so a map that loses all its entries stays: {"a": {"b":
      // null}} becomes {"a": {}}.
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

// Returns the argument itself, not a copy, so the result must not outlive the JSON passed in.
const Json& expectObject(const Json& answer) {
  if (!answer.is_object()) {
    throw TypeError(std::string("type '") + json::typeName(answer) +
                    "' is not a subtype of type 'Map<String, dynamic>'");
  }
  return answer;
}

}  // namespace tandrel::account

namespace tandrel::lenient::account {

std::int64_t parseInt(const Json& value) {
  // Unsigned values come first because is_number_integer holds for them too, and a plain signed
  // read would turn those above the maximum negative.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    return u > std::uint64_t(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : std::int64_t(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    double d = std::trunc(value.get<double>());
    // NaN fails both range comparisons below, so it has to be caught before the cast, which is
    // undefined for it.
    if (std::isnan(d)) return 0;
    // As a double this bound is 2^63, one above the largest integer, so >= stops exactly the
    // values that do not fit.
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);
  }
  if (value.is_string()) return parseIntegerText(value.get_ref<const std::string&>()).value_or(0);
  return 0;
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

std::vector<Json> requiredObjectsUnder(const Json& object, std::string_view key) {
  (void)json::reqArray(object, key);
  // The call above serves only to throw when the list is absent; the elements are then read as
  // usual.
  return objectsUnder(object, key);
}

std::int64_t pageTotal(const Json& object) {
  auto f = json::field(object, "total");
  return f.isPresent() ? parseInt(*f.value) : 0;
}

}  // namespace tandrel::lenient::account
