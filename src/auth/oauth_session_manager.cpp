/*
 * Decides whether the stored access token lasts long enough and, if not, trades the refresh token
 * for a new one. getValidAccessTokenOrThrow() runs validToken(), which awaits refreshOrThrow() and
 * then reads the token store again. refreshOrThrow() joins an equal refresh found in inFlight() or
 * starts refresh(), which sends the grant, stores the new tokens and expiry, and lets writeBack()
 * copy them to the shared profiles file. The map of running refreshes is shared by all managers,
 * and a listener on each future clears its entry.
 */
#include "auth/oauth_session_manager.h"

#include "auth/quiet_json.h"
#include "auth/shared_profiles_file.h"
#include "auth/token_endpoint.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/logging.h"
#include "tandrel/common/token_transport.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <map>

namespace tandrel::auth {

namespace {

const Logger& sessionManagerLog() {
  static const Logger logger("tandrel.auth.refresh");
  return logger;
}

// Refreshes in flight, by token endpoint, client and refresh token: a second
// caller joins the first request instead of spending the refresh token again.
struct InFlight {
  std::uint64_t id;
  async::Future<void> future;
};
std::map<std::string, InFlight>& inFlight() {
  static std::map<std::string, InFlight> refreshes;
  return refreshes;
}

// "expires_in" as whole seconds: none when absent or null; TypeError when it
// is not a whole number.
std::optional<std::int64_t> expiresIn(const Json& answer) {
  auto f = json::field(answer, "expires_in");
  if (f.isMissing()) return std::nullopt;
  const Json& v = *f.value;
  if (v.is_number_integer()) {
    // Tested as unsigned first, because a value above INT64_MAX would not survive the conversion
    // below.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
      throw RangeError("expires_in out of range");
    }
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 3600.0 is taken as 3600, while 3600.5 and 1e300 fall through to the TypeError. The bound
    // lies just under 2^53, up to which a double holds every whole number exactly.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return std::int64_t(d);
  }
  throw TypeError(std::string("type '") + json::typeName(v) + "' is not a subtype of type 'int' for key 'expires_in'");
}

// Never fails: a file that cannot be written is logged.
async::Task<void> writeBack(RefreshedSharedTokens tokens, std::optional<std::string> file) {
  try {
    auto path = file ? *file : sharedProfilesSettingsFile();
    if (co_await writeRefreshedTokensToFile(std::move(path), std::move(tokens))) {
      sessionManagerLog().fine("Wrote the refreshed tokens into the shared profiles file");
    }
  } catch (...) {
    sessionManagerLog().warning("Unable to write the refreshed tokens into the shared profiles file: " +
                                describeError(std::current_exception()));
  }
}

RefreshedSharedTokens refreshedTokens(const TandrelAuth& auth, const QUrl& apiUri, const std::string& usedRefreshToken) {
  RefreshedSharedTokens tokens;
  tokens.userId = auth.userId();
  tokens.previousRefreshToken = usedRefreshToken;
  tokens.apiUrl = apiUri.toString().toStdString();
  tokens.accessToken = auth.getAccessToken().value_or("");
  tokens.refreshToken = auth.getRefreshToken();
  // Microseconds to whole seconds, dropping the fraction: 5,900,000 becomes 5.
  if (auto expiry = auth.expiration()) tokens.expiresAt = expiry->micros() / 1'000'000;
  return tokens;
}

// The parameters are values because the coroutine outlives the caller's variables; `auth` is a
// bare pointer and must stay alive until the refresh ends.
async::Task<void> refresh(TandrelAuth* auth, QUrl apiUri, QUrl endpoint, std::string clientId,
                          std::string refreshToken, std::optional<std::string> file, async::Duration timeout) {
  Json body = {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", clientId}};
  auto exchange = postTokenGrant(endpoint, body, timeout);
  auto response = co_await exchange;

  if (response.status < 200 || response.status > 299) {
    throw PlainException("Failed to refresh token: " + std::to_string(response.status) + " " +
                        QString::fromUtf8(response.body).toStdString());
  }
  auto answer = parseJsonQuietly(std::string_view(response.body.constData(), std::size_t(response.body.size())),
                                 "The token response");
  auto accessToken = json::field(answer, "access_token");
  if (!accessToken.isPresent() || !accessToken.value->is_string() || accessToken.value->get<std::string>().empty()) {
    throw PlainException("Refresh response missing access_token");
  }
  auth->setAccessToken(accessToken.value->get<std::string>());
  // Without a new refresh token the stored one stays, and refreshedTokens() then reports it as
  // both the previous and the current token.
  if (auto newRefresh = json::field(answer, "refresh_token");
      newRefresh.isPresent() && newRefresh.value->is_string() && !newRefresh.value->get<std::string>().empty()) {
    auth->setRefreshToken(newRefresh.value->get<std::string>());
  }
  // A bad expiry is held back until the tokens are in the file, since the server may already have
  // retired the old refresh token. The exception is carried out of the handler because co_await is
  // not allowed inside one.
  std::exception_ptr expiryFailure;
  try {
    auth->setExpiresIn(expiresIn(answer));
  } catch (...) {
    expiryFailure = std::current_exception();
  }
  co_await writeBack(refreshedTokens(*auth, apiUri, refreshToken), file);
  if (expiryFailure) std::rethrow_exception(expiryFailure);
}

async::Task<std::string> validToken(TandrelAuth* auth, OAuthSessionManager manager) {
  auto token = auth->getAccessToken();
  if (!token || token->empty()) throw StateError("Not logged in");
  if (manager.isAccessTokenValidEnough()) co_return *token;
  auto refreshed = manager.refreshOrThrow();
  co_await refreshed;
  token = auth->getAccessToken();
  if (!token || token->empty()) throw StateError("Refresh succeeded but access token missing");
  co_return *token;
}

}  // namespace

OAuthSessionManager::OAuthSessionManager(Settings settings, TandrelAuth* auth)
    : settings_(std::move(settings)), auth_(auth) {}

QUrl OAuthSessionManager::tokenEndpoint() const {
  QUrl endpoint = settings_.apiUri;
  endpoint.setPath("/oauth/token");
  return endpoint;
}

bool OAuthSessionManager::isAccessTokenValidEnough() const {
  auto expiry = auth().expiration();
  if (!expiry) return false;
  // With the defaults the margin is 28,800 s + 120 s = 28,920 s: a token with exactly that left,
  // or with 3,600 s, is refreshed.
  auto threshold = async::now().micros() + settings_.minimumValidity.count() + settings_.expirySkew.count();
  return expiry->micros() > threshold;
}

// A null auth_ is resolved at the call, so the whole wait uses the store that was current then.
async::Task<std::string> OAuthSessionManager::getValidAccessTokenOrThrow() const {
  // A copy of the manager, so that the wait does not depend on this one.
  return validToken(&auth(), OAuthSessionManager(settings_, &auth()));
}

async::Future<void> OAuthSessionManager::refreshOrThrow() const {
  auto& store = auth();
  auto refreshToken = store.getRefreshToken();
  if (!refreshToken || refreshToken->empty()) {
    return async::Future<void>::failed(StateError("No refresh token available"));
  }
  auto endpoint = tokenEndpoint();
  try {
    requireSecureTokenTransport(endpoint, "refresh token");
  } catch (...) {
    return async::Future<void>::failed(std::current_exception());
  }
  // The line breaks keep the parts apart: client "ab" with token "c" must not share a key with
  // client "a" and token "bc".
  auto key = endpoint.toString().toStdString() + '\n' + settings_.clientId + '\n' + *refreshToken;
  auto& refreshes = inFlight();
  if (auto it = refreshes.find(key); it != refreshes.end()) return it->second.future;

  static std::uint64_t nextId = 0;
  auto id = ++nextId;
  sessionManagerLog().fine("Refreshing the access token");
  auto future = refresh(&store, settings_.apiUri, endpoint, settings_.clientId, *refreshToken,
                        settings_.sharedProfilesFile, settings_.requestTimeout);
  // Registered before listening: if the future were already complete and its listener ran at once,
  // a later insert would never be removed.
  refreshes.insert_or_assign(key, InFlight{id, future});
  // Runs after failure too, so the next call can try again. The id check spares a newer refresh
  // registered under the same key.
  future.listen([key, id](const async::Future<void>&) {
    auto& map = inFlight();
    if (auto it = map.find(key); it != map.end() && it->second.id == id) map.erase(it);
  });
  return future;
}

}  // namespace tandrel::auth
