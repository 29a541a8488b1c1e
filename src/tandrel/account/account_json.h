#pragma once

// JSON functions shared by every account operation: removing nulls and the
// answer as an object (namespace account), and the lenient reads of account
// answers (namespace lenient::account, beside the other lenient policies):
// the never-failing integer read of paging totals, a list under a key, a
// page.

#include "core/json.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tandrel::account {

// The value with nulls removed at every depth: null map entries and null list
// elements go, empty maps and lists stay.
[[nodiscard]] Json jsonWithoutNulls(const Json& value);
// jsonWithoutNulls of a map (a non-object gives an empty object).
[[nodiscard]] Json jsonMapWithoutNulls(const Json& map);

// The answer as a JSON object; any other JSON value throws TypeError.
[[nodiscard]] const Json& expectObject(const Json& answer);

}  // namespace tandrel::account

namespace tandrel::lenient::account {

// An integer gives itself, another number its integer part (toward zero,
// saturated), a text the integer it spells (white space and a sign allowed,
// "0x" reads hex), anything else 0.
[[nodiscard]] std::int64_t parseInt(const Json& value);

// The JSON objects of the list under `key` (others skipped). A missing or
// null key gives an empty list; any other non-list value throws TypeError.
[[nodiscard]] std::vector<Json> objectsUnder(const Json& object, std::string_view key);
// As objectsUnder, but a missing or null key throws TypeError too.
[[nodiscard]] std::vector<Json> requiredObjectsUnder(const Json& object, std::string_view key);

// The items of a page, read with `read`.
template <class T, class Read>
[[nodiscard]] std::vector<T> readItems(const Json& object, std::string_view key, Read read) {
  std::vector<T> out;
  const Json* list = json::optArray(object, key);
  if (!list) return out;
  out.reserve(list->size());
  // Read in place: a page may hold thousands of items.
  for (const auto& item : *list) {
    if (item.is_object()) out.push_back(read(item));
  }
  return out;
}

// The paging total: parseInt of "total" (missing gives 0).
[[nodiscard]] std::int64_t pageTotal(const Json& object);

}  // namespace tandrel::lenient::account
