/*
 * Turns failures, annotation maps and permission sets into text for the administration pages, and
 * annotation text back into a map. Nothing is kept between calls apart from one compiled pattern.
 * The permission summary relies on the deep comparison to recognise presets.
 */
#include "tandrel_studio/accounts/administration_texts.h"

#include "core/errors.h"
#include "core/format_exception.h"
#include "tandrel/account/tandrel_exception.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <string_view>
#include <vector>

namespace tandrel::studio {
namespace {

std::string trimmedAscii(std::string_view text) {
  // `std::isspace` is undefined for negative values other than EOF, so each byte is read as
  // unsigned; non-ASCII UTF-8 bytes are negative where char is signed.
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space((unsigned char)text.front())) text.remove_prefix(1);
  while (!text.empty() && space((unsigned char)text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string friendlyApiError(const std::exception_ptr& failure) {
  const auto* refused = errorAs<TandrelException>(failure);
  std::string text = refused ? refused->message() : failureTextForm(failure);
  // The first marker found ends the search, so "body: " wins even when "body=" stands earlier.
  // "failed, body: 404: No such user" becomes "404: No such user", and the status pattern below
  // leaves "No such user".
  for (const std::string_view marker : {std::string_view("body: "), std::string_view("body=")}) {
    if (const auto at = text.find(marker); at != std::string::npos) {
      text.erase(0, at + marker.size());
      break;
    }
  }
  static const std::regex leadingStatus(R"(^\d{3}:\s*)");
  text = std::regex_replace(text, leadingStatus, "", std::regex_constants::format_first_only);
  if (const auto at = text.find("HttpException: "); at != std::string::npos) text.erase(at, 15);
  return trimmedAscii(text);
}

std::string prettyAnnotations(const Json& map) {
  if (map.is_object() && map.empty()) return "{}";
  return map.dump(2);
}

bool apiScopeDeepEquals(const Json& a, const Json& b) {
  if (a.is_object() || b.is_object()) {
    if (!a.is_object() || !b.is_object() || a.size() != b.size()) return false;
    // With equal sizes, finding each key of `a` in `b` proves the key sets equal, so `b` needs no
    // walk of its own.
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !apiScopeDeepEquals(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array() || b.is_array()) {
    if (!a.is_array() || !b.is_array() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!apiScopeDeepEquals(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

std::string summarizeApiScope(const ApiScope& scope) {
  const Json map = scope.toJson();
  const std::pair<ApiScope, const char*> presets[] = {
      {ApiScope::agentDefault(), "Agent Default"}, {ApiScope::userDefault(), "User Default"}, {ApiScope::full(), "Full"}};
  // Presets are tried first; a scope matching none is named by its top-level keys, so areas "b"
  // and "a" give "a, b".
  for (const auto& [preset, name] : presets) {
    if (apiScopeDeepEquals(map, preset.toJson())) return name;
  }
  std::vector<std::string> areas;
  for (auto it = map.begin(); it != map.end(); ++it) areas.push_back(it.key());
  if (areas.empty()) return "None";
  std::sort(areas.begin(), areas.end());
  std::string summary;
  for (const auto& area : areas) summary += (summary.empty() ? "" : ", ") + area;
  return summary;
}

TextMap parseAnnotations(const std::string& text) {
  Json decoded;
  try {
    // The parser's error is translated so that callers meet the same exception type for broken
    // JSON and for JSON that is no object.
    decoded = Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw FormatException(e.what());
  }
  if (!decoded.is_object()) throw FormatException("Annotations must be a JSON object");
  TextMap annotations;
  for (auto it = decoded.begin(); it != decoded.end(); ++it) annotations.set(it.key(), json::textForm(*it));
  return annotations;
}

}  // namespace tandrel::studio
