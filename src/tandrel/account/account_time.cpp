/*
 * Reads ISO-8601 times and throws on malformed text; even under an optional key, only a missing or
 * null value gives none.
 */
#include "tandrel/account/account_time.h"

#include "core/errors.h"

#include <string>

namespace tandrel::account {

Timestamp readTime(std::string_view text) {
  auto time = Timestamp::parseIso8601(text);
  if (!time) throw FormatError("Invalid date format " + std::string(text));
  return *time;
}

std::optional<Timestamp> optTime(const Json& object, std::string_view key) {
  auto text = json::optString(object, key);
  if (!text) return std::nullopt;
  return readTime(*text);
}

}  // namespace tandrel::account
