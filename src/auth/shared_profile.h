#pragma once

// The records of the shared profiles file (shared_profiles_file.h): one saved
// sign-in per entry, with the user, the API address that issued it and its
// token session. Values are read leniently, as the platform's other tools
// write them: texts are trimmed, and a blank or non-text value counts as
// none.

#include "core/json.h"
#include "core/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::auth {

struct SharedProfileInfo {
  std::string id;  // "" when missing
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> email;

  [[nodiscard]] static SharedProfileInfo fromJson(const Json& json);
  // All four keys; none as null.
  [[nodiscard]] Json toJson() const;
  // The trimmed first and last names joined by a space; else the trimmed
  // e-mail; else the id.
  [[nodiscard]] std::string displayName() const;
};

struct SharedProfileSession {
  std::optional<std::string> accessToken;
  std::optional<std::string> refreshToken;
  std::optional<std::int64_t> expiresAt;  // whole seconds since the epoch
  std::string tokenType = "Bearer";
  std::optional<std::string> scope;
  std::optional<std::string> idToken;

  [[nodiscard]] static SharedProfileSession fromJson(const Json& json);
  // All six keys; none as null.
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] std::optional<Timestamp> expiresAtUtc() const;
};

struct SharedProfile {
  std::string key;  // the entry's key in "users" (the user id)
  bool isActive = false;
  std::optional<SharedProfileInfo> profile;
  std::optional<std::string> apiUrl;  // without one trailing "/"
  std::optional<SharedProfileSession> session;

  // A profile is present and the session's access token is not blank.
  [[nodiscard]] bool canAuthenticate() const;
  // The profile's display name, or the key without a profile.
  [[nodiscard]] std::string displayText() const;
};

// The listed entries of the file, active ones first, then by display text
// ignoring case, and the active one.
struct SharedProfileSettingsSnapshot {
  std::optional<SharedProfile> activeProfile;
  std::vector<SharedProfile> profiles;
};

namespace shared_profile_values {

// A text value trimmed; none when blank or not a text.
[[nodiscard]] std::optional<std::string> text(const Json& object, const char* key);
// An integer, or any number cut to its integer part; otherwise none.
[[nodiscard]] std::optional<std::int64_t> wholeSeconds(const Json& object, const char* key);
// Drops one trailing "/".
[[nodiscard]] std::string withoutTrailingSlash(std::string text);
[[nodiscard]] bool isBlank(const std::string& text);
[[nodiscard]] std::string trimmed(const std::string& text);

}  // namespace shared_profile_values

}  // namespace tandrel::auth
