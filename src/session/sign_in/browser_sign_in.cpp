/*
 * Builds the authorization address and runs the browser step of a sign-in up to the raw redirect
 * address. Only the challenge leaves in the address, while the verifier stays in the local store
 * for the later code exchange. Broker failures reach the caller as exceptions.
 */
#include "session/sign_in/browser_sign_in.h"

#include <QUrlQuery>

namespace tandrel::studio {

QUrl authorizationUrl(const BrowserSignInRequest& request, const std::string& codeChallenge) {
  QUrlQuery query;
  // A value "a/b+c" is added as "a%2Fb%2Bc". Items are appended, not replaced, so a request
  // parameter that is also named "scope" would appear twice.
  auto add = [&query](const std::string& key, const std::string& value) {
    // Encoded by hand so that "+", "&", "=" and "/" in values stay data.
    query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(key))),
                       QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(value))));
  };
  for (const auto& [key, value] : request.queryParameters) add(key, value);
  add("scope", request.scope);
  add("client_id", request.clientId);
  add("code_challenge", codeChallenge);
  add("response_type", "code");
  add("redirect_uri", request.redirectUri.toString().toStdString());
  add("prompt", "select_account");
  // Scheme, host and port come from apiUri; its path, query and fragment are replaced.
  QUrl url = request.apiUri;
  url.setPath("/oauth/authorize");
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  url.setFragment(QString());
  return url;
}

async::Task<std::optional<std::string>> launchOAuthLogin(BrowserSignInRequest request, WebAuthBroker& broker,
                                                         auth::KeyValueStore& store, PkceGenerator generator) {
  const PkcePair pkce = generator.generate();
  // Saved before the browser opens, because the code that comes back can be exchanged only with
  // this verifier.
  LocalStoragePkceCache(store).saveVerifier(pkce.verifier);
  WebAuthenticationRequest web;
  web.url = authorizationUrl(request, pkce.challenge);
  web.callbackUrlScheme = request.redirectUri.scheme();
  web.preferEphemeral = request.preferEphemeral;
  auto authenticated = broker.authenticate(web);
  std::string redirect = co_await authenticated;
  if (redirect.empty()) co_return std::nullopt;
  co_return redirect;
}

}  // namespace tandrel::studio
