#pragma once

// TandrelAuth: the token store. It keeps the signed-in user's access token,
// refresh token and token expiry as entries of a key-value store (so that
// they survive a restart) and the signed-in user's profile in memory. The
// three entries are written and removed independently; readers treat each
// as optional. The process has one instance, `TandrelAuth::current()`, over
// the local store (key_value_store.h).
//
// Never log or show what this store holds.

#include "auth/key_value_store.h"
#include "core/json.h"
#include "core/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel::auth {

inline constexpr const char* kAccessTokenKey = "tq:access_token";
inline constexpr const char* kRefreshTokenKey = "tq:refresh_token";
inline constexpr const char* kExpirationKey = "tq:expiration";

class TandrelAuth final {
public:
  // A store over `store` (tests); the process uses `current()`.
  explicit TandrelAuth(KeyValueStore& store);

  // The process's token store over `localStore()`, made on first use.
  [[nodiscard]] static TandrelAuth& current();

  [[nodiscard]] std::optional<std::string> getAccessToken() const;
  // None removes the entry; any text, even empty, writes it.
  void setAccessToken(const std::optional<std::string>& token);
  [[nodiscard]] std::optional<std::string> getRefreshToken() const;
  void setRefreshToken(const std::optional<std::string>& token);

  // The stored expiry; none when absent. A stored text that is not an
  // ISO-8601 date-time throws FormatError.
  [[nodiscard]] std::optional<Timestamp> expiration() const;
  // Writes the instant as ISO-8601 text in UTC; none removes it.
  void setExpiration(const std::optional<Timestamp>& expiry);
  // Now (the current clock) plus `seconds`; none removes the expiry.
  // RangeError for a time beyond what a date can hold.
  void setExpiresIn(std::optional<std::int64_t> seconds);

  // Whether an access token entry exists, whatever its text.
  [[nodiscard]] bool isLoggedIn() const;
  // Removes the three token entries and forgets the user; every other entry
  // of the store stays.
  void signOut();

  // The signed-in user's profile map (not persisted).
  [[nodiscard]] const std::optional<Json>& user() const { return user_; }
  void setUser(std::optional<Json> user) { user_ = std::move(user); }
  // The user's "id" as text ("" when there is no user or no id).
  [[nodiscard]] std::string userId() const;

private:
  explicit TandrelAuth(KeyValueStore* store) : store_(store) {}
  [[nodiscard]] KeyValueStore& store() const;
  void write(const char* key, const std::optional<std::string>& value);

  KeyValueStore* store_;  // null: the process's local store
  std::optional<Json> user_;
};

// Makes `auth` the process's token store while it lives (tests).
class ScopedTandrelAuth final {
public:
  explicit ScopedTandrelAuth(TandrelAuth& auth);
  ~ScopedTandrelAuth();
  ScopedTandrelAuth(const ScopedTandrelAuth&) = delete;
  ScopedTandrelAuth& operator=(const ScopedTandrelAuth&) = delete;

private:
  TandrelAuth* previous_;
};

}  // namespace tandrel::auth
