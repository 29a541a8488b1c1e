/*
 * Trades the authorization code for tokens and then proves them by loading the user's profile. The
 * tokens go into the token store first, because the profile request reads its access token from
 * there. Once that second stage begins, any failure signs the store out again, so no tokens stay
 * behind without a profile.
 */
#include "session/sign_in/token_exchange.h"

#include "auth/quiet_json.h"
#include "auth/token_endpoint.h"
#include "core/errors.h"
#include "core/json.h"
#include "session/sign_in/pkce.h"
#include "tandrel/account/tandrel_client.h"

namespace tandrel::studio {
namespace {

using Outcome = TokenExchangeResult::Outcome;

TokenExchangeResult failed(std::string text) { return {Outcome::failed, std::move(text)}; }

}  // namespace

std::string accountBaseUrl(const QUrl& apiUri) {
  auto text = apiUri.toString(QUrl::FullyEncoded).toStdString();
  // Drops a single "/", since "host/api/" must become "host/api"; unlike the token endpoint below,
  // this base keeps the path.
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

async::Task<TokenExchangeResult> exchangeAuthorizationCode(TokenExchangeRequest request, auth::TandrelAuth& auth,
                                                           auth::KeyValueStore& store) {
  const auto verifier = LocalStoragePkceCache(store).verifier();
  if (!verifier) co_return failed(kMissingVerifierText);

  Json body = Json::object();
  body["client_id"] = request.clientId;
  body["code_verifier"] = *verifier;
  body["code"] = request.code;
  body["grant_type"] = "authorization_code";
  body["redirect_uri"] = request.redirectUri.toString().toStdString();
  QUrl endpoint = request.apiUri;
  // The token endpoint sits at the root of the host: setPath replaces the whole path of the API
  // address, and the null string removes its query, so "host/api?x=1" becomes "host/oauth/token".
  endpoint.setPath("/oauth/token");
  endpoint.setQuery(QString());

  HttpExchangeResponse response;
  try {
    auto sent = auth::postTokenGrant(endpoint, body, request.timeout);
    response = co_await sent;
  } catch (const std::exception&) {
    co_return failed(kUnableToLoginText);  // no answer at all
  }
  if (response.status != 200) co_return failed(kUnableToLoginText);

  // Kept aside until the profile is loaded, when it is stored right after the user.
  std::optional<std::int64_t> expiresIn;
  std::exception_ptr failure;
  try {
    const Json tokens = auth::parseJsonQuietly(response.body.toStdString(), "The token answer");
    if (!tokens.is_object()) throw FormatError("The token answer is not a JSON object");
    auth.setAccessToken(json::optString(tokens, "access_token"));
    auth.setRefreshToken(json::optString(tokens, "refresh_token"));
    expiresIn = json::optInt(tokens, "expires_in");
  } catch (const Json::exception& e) {
    // JSON library errors are recast as FormatError, so that the shown text has the same form as
    // for the other malformed answers.
    failure = std::make_exception_ptr(FormatError(e.what()));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return failed(failureTextForm(failure));

  try {
    const auto token = auth.getAccessToken();
    // Thrown into the handlers below, so a missing token also ends in a sign-out and a `failed`
    // result.
    if (!token) throw StateError("No access token - you are not logged in");
    const Tandrel client(accountBaseUrl(request.apiUri), *token);
    auto loaded = client.getUserProfile("me");
    const Json profile = co_await loaded;
    auth.setUser(profile);
    auth.setExpiresIn(expiresIn);
  } catch (const ForbiddenException&) {
    auth.signOut();
    co_return TokenExchangeResult{Outcome::forbidden, {}};
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    auth.signOut();
    co_return failed(failureTextForm(failure));
  }
  co_return TokenExchangeResult{Outcome::signedIn, {}};
}

}  // namespace tandrel::studio
