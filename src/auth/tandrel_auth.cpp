/*
 * Keeps the tokens and their expiry in a key-value store and the user's profile in memory, so
 * after a restart the tokens can be there while user() is empty until setUser is called. The
 * setters funnel through write(), where none means removal. The instance that current() returns
 * can be swapped through one process-wide pointer, which ScopedTandrelAuth sets and restores.
 */
#include "auth/tandrel_auth.h"

#include "async/clock.h"
#include "core/errors.h"


namespace tandrel::auth {

namespace {

TandrelAuth*& installedAuth() {
  static TandrelAuth* auth = nullptr;
  return auth;
}

// The widest instant a stored expiry may name: 100 000 000 days either side
// of 1970, like the dates that ISO-8601 texts are read as.
constexpr std::int64_t kMaxSeconds = std::int64_t(100'000'000) * 86'400;

}  // namespace

TandrelAuth::TandrelAuth(KeyValueStore& store) : store_(&store) {}

TandrelAuth& TandrelAuth::current() {
  // An installed instance wins over the process's own, which is built only when first needed.
  if (auto* auth = installedAuth()) return *auth;
  static TandrelAuth process(nullptr);
  return process;
}

// Looked up on each call, so a null pointer follows whatever localStore() returns at that time.
KeyValueStore& TandrelAuth::store() const { return store_ ? *store_ : localStore(); }

void TandrelAuth::write(const char* key, const std::optional<std::string>& value) {
  if (value) {
    store().set(key, *value);
  } else {
    store().remove(key);
  }
}

std::optional<std::string> TandrelAuth::getAccessToken() const { return store().get(kAccessTokenKey); }

void TandrelAuth::setAccessToken(const std::optional<std::string>& token) { write(kAccessTokenKey, token); }

std::optional<std::string> TandrelAuth::getRefreshToken() const { return store().get(kRefreshTokenKey); }

void TandrelAuth::setRefreshToken(const std::optional<std::string>& token) { write(kRefreshTokenKey, token); }

std::optional<Timestamp> TandrelAuth::expiration() const {
  auto text = store().get(kExpirationKey);
  if (!text) return std::nullopt;
  auto parsed = Timestamp::parseIso8601(*text);
  if (!parsed) throw FormatError("Invalid date format: " + *text);
  return parsed;
}

void TandrelAuth::setExpiration(const std::optional<Timestamp>& expiry) {
  write(kExpirationKey, expiry ? std::optional(expiry->toIso8601()) : std::nullopt);
}

void TandrelAuth::setExpiresIn(std::optional<std::int64_t> seconds) {
  if (!seconds) {
    setExpiration(std::nullopt);
    return;
  }
  auto nowSeconds = async::now().micros() / 1'000'000;
  // The clock is subtracted from the limit instead of added to `seconds`, because that sum could
  // overflow for a huge input. Passing the check also keeps the multiplication by 1,000,000 below
  // within 64 bits.
  if (*seconds > kMaxSeconds - nowSeconds || *seconds < -kMaxSeconds - nowSeconds) {
    throw RangeError("Expiry out of range: " + std::to_string(*seconds) + " seconds");
  }
  setExpiration(Timestamp::fromMicros(async::now().micros() + *seconds * 1'000'000));
}

bool TandrelAuth::isLoggedIn() const { return getAccessToken().has_value(); }

void TandrelAuth::signOut() {
  store().remove(kAccessTokenKey);
  store().remove(kRefreshTokenKey);
  store().remove(kExpirationKey);
  // The profile is cleared too, so userId() turns empty and a later sync writes nothing for the
  // old user.
  user_.reset();
}

std::string TandrelAuth::userId() const {
  if (!user_ || !user_->is_object()) return {};
  auto it = user_->find("id");
  if (it == user_->end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  // A numeric id becomes its JSON text, so 42 gives "42" and can serve as a key in "users".
  if (it->is_number()) return it->dump();
  return {};
}

// Remembers the instance installed before, so scopes can nest; they must end in reverse order for
// the right one to come back. `auth` is not owned and must outlive the scope.
ScopedTandrelAuth::ScopedTandrelAuth(TandrelAuth& auth) : previous_(installedAuth()) { installedAuth() = &auth; }

ScopedTandrelAuth::~ScopedTandrelAuth() { installedAuth() = previous_; }

}  // namespace tandrel::auth
