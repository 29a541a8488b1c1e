/*
 * Converts saved sign-in records between JSON and structs. Reading goes through the lenient
 * helpers at the top, which turn a value of the wrong type into none, so one bad field does not
 * fail the whole record. Writing goes through orNull, so an absent text is stored as an explicit
 * null, which reads back as none.
 */
#include "auth/shared_profile.h"

#include <QString>

#include <cmath>

namespace tandrel::auth {

namespace shared_profile_values {

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

bool isBlank(const std::string& text) { return trimmed(text).empty(); }

std::optional<std::string> text(const Json& object, const char* key) {
  auto f = json::field(object, key);
  if (!f.isPresent() || !f.value->is_string()) return std::nullopt;
  auto value = trimmed(f.value->get<std::string>());
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> wholeSeconds(const Json& object, const char* key) {
  auto f = json::field(object, key);
  if (!f.isPresent()) return std::nullopt;
  const auto& v = *f.value;
  if (v.is_number_integer()) {
    // Non-negative literals parse as unsigned, and is_number_integer() holds for them too. Above
    // INT64_MAX the conversion would wrap to a negative time, so such a value counts as none.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    // Cuts toward zero: 12.9 gives 12 and -12.9 gives -12.
    double d = std::trunc(v.get<double>());
    // Beyond what a whole number of seconds can hold: none rather than an
    // undefined conversion.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return std::int64_t(d);
  }
  return std::nullopt;
}

std::string withoutTrailingSlash(std::string text) {
  // Just one slash goes, so "host//" becomes "host/".
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace shared_profile_values

namespace {

namespace values = shared_profile_values;

Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

SharedProfileInfo SharedProfileInfo::fromJson(const Json& json) {
  SharedProfileInfo info;
  info.id = values::text(json, "id").value_or("");
  info.firstName = values::text(json, "first_name");
  info.lastName = values::text(json, "last_name");
  info.email = values::text(json, "email");
  return info;
}

Json SharedProfileInfo::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["first_name"] = orNull(firstName);
  json["last_name"] = orNull(lastName);
  json["email"] = orNull(email);
  return json;
}

std::string SharedProfileInfo::displayName() const {
  std::string name;
  // The names are trimmed again because code can fill the fields without fromJson. A blank part is
  // skipped before the space is added, so no first name and "Lee" give "Lee", not " Lee".
  for (const auto& part : {firstName, lastName}) {
    if (!part) continue;
    auto t = values::trimmed(*part);
    if (t.empty()) continue;
    if (!name.empty()) name += ' ';
    name += t;
  }
  if (!name.empty()) return name;
  if (email) {
    auto t = values::trimmed(*email);
    if (!t.empty()) return t;
  }
  return id;
}

SharedProfileSession SharedProfileSession::fromJson(const Json& json) {
  SharedProfileSession session;
  session.accessToken = values::text(json, "access_token");
  session.refreshToken = values::text(json, "refresh_token");
  session.expiresAt = values::wholeSeconds(json, "expires_at");
  // Unlike the other texts, the token type is never none after reading: a missing or blank one
  // becomes "Bearer".
  session.tokenType = values::text(json, "token_type").value_or("Bearer");
  session.scope = values::text(json, "scope");
  session.idToken = values::text(json, "id_token");
  return session;
}

Json SharedProfileSession::toJson() const {
  Json json = Json::object();
  json["access_token"] = orNull(accessToken);
  json["refresh_token"] = orNull(refreshToken);
  json["expires_at"] = expiresAt ? Json(*expiresAt) : Json(nullptr);
  json["token_type"] = tokenType;
  json["scope"] = orNull(scope);
  json["id_token"] = orNull(idToken);
  return json;
}

std::optional<Timestamp> SharedProfileSession::expiresAtUtc() const {
  if (!expiresAt) return std::nullopt;
  // Beyond 100 000 000 days from 1970 (the range of dates) counts as none.
  constexpr std::int64_t kLimit = std::int64_t(100'000'000) * 86'400;
  // The check must precede the multiplication: kLimit is 8.64e12 seconds, or 8.64e18 microseconds,
  // which still fits a signed 64-bit integer.
  if (*expiresAt > kLimit || *expiresAt < -kLimit) return std::nullopt;
  return Timestamp::fromMicros(*expiresAt * 1'000'000);
}

bool SharedProfile::canAuthenticate() const {
  // Reading already drops blank tokens; the isBlank test covers a session filled in by code.
  return profile && session && session->accessToken && !values::isBlank(*session->accessToken);
}

std::string SharedProfile::displayText() const { return profile ? profile->displayName() : key; }

}  // namespace tandrel::auth
