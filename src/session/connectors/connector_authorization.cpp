/*
 * Gets an OAuth 2 authorization code for a connector through the browser. authorizeConnector
 * drives it: check the endpoint, ask for confirmation, file a one-time state in
 * PendingConnectorAuthorizations, then let oauth2Authenticate build the address and wait for the
 * broker's redirect. The code is taken from the redirect only if the state is still pending and
 * comes back unchanged. The query helpers let parameters already in the endpoint's address survive
 * next to the ones added here.
 */
#include "session/connectors/connector_authorization.h"

#include "core/text_codec.h"
#include "session/sign_in/pkce.h"
#include "tandrel/account/http_text.h"
#include "tandrel/common/token_transport.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tandrel::studio {

namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

std::string decodeComponent(QByteArray part) {
  // Query text is form encoding: "+" is a space.
  part.replace('+', ' ');
  // Comes after the replacement so that an encoded plus survives: "a+b%2Bc" becomes "a b+c".
  return QUrl::fromPercentEncoding(part).toStdString();
}

// The query's parameters in order; a key given twice keeps its first place
// and its last value.
Parameters queryParameters(const QUrl& url) {
  Parameters parameters;
  // Split while still encoded, so a "%26" inside a value is not taken for a separator.
  const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
  if (query.isEmpty()) return parameters;
  for (const auto& piece : query.split('&')) {
    if (piece.isEmpty()) continue;
    // Only the first "=" divides: "a=b=c" gives key "a" and value "b=c", and a bare "a" gets an
    // empty value.
    const auto at = piece.indexOf('=');
    auto key = decodeComponent(at < 0 ? piece : piece.left(at));
    auto value = at < 0 ? std::string() : decodeComponent(piece.mid(at + 1));
    auto same = std::find_if(parameters.begin(), parameters.end(), [&](const auto& p) { return p.first == key; });
    if (same != parameters.end()) {
      same->second = std::move(value);
    } else {
      parameters.emplace_back(std::move(key), std::move(value));
    }
  }
  return parameters;
}

void set(Parameters& parameters, const std::string& key, std::string value) {
  for (auto& [name, existing] : parameters) {
    if (name == key) {
      existing = std::move(value);
      return;
    }
  }
  parameters.emplace_back(key, std::move(value));
}

std::string encode(const Parameters& parameters) {
  std::string out;
  for (const auto& [key, value] : parameters) {
    if (!out.empty()) out += '&';
    out += encodeQueryComponent(key) + "=" + encodeQueryComponent(value);
  }
  return out;
}

std::optional<std::string> parameter(const QUrl& url, const std::string& key) {
  for (const auto& [name, value] : queryParameters(url)) {
    if (name == key) return value;
  }
  return std::nullopt;
}

}  // namespace

// Throws for text that is not a valid address with a host, and for schemes other than https,
// except http to a loopback host. authorizeConnector calls it before asking, and
// oauth2AuthorizationUrl again when building.
QUrl checkedAuthorizationEndpoint(const std::string& endpoint) {
  const QUrl url(QString::fromStdString(endpoint), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) {
    throw ConnectorAuthorizationError("The authorization address of the connector is not a valid address: " +
                                      endpoint);
  }
  const auto scheme = url.scheme().toLower();
  if (scheme == "https" || (scheme == "http" && isLoopbackHost(url.host()))) return url;
  throw ConnectorAuthorizationError("Refusing to open the authorization address " + endpoint +
                                    ": only https addresses are accepted (http only on this computer)");
}

QUrl oauth2AuthorizationUrl(const OAuthTokenRequest& request, const QUrl& redirectUri, const std::string& state) {
  QUrl url = checkedAuthorizationEndpoint(request.authorizationEndpoint);
  // The endpoint's own parameters go in first and set overwrites them in place: "tenant=a&state=x"
  // keeps tenant and gets this request's state.
  auto parameters = queryParameters(url);
  set(parameters, "response_type", "code");
  set(parameters, "state", state);
  set(parameters, "redirect_uri", redirectUri.toString(QUrl::FullyEncoded).toStdString());
  if (request.clientId) set(parameters, "client_id", *request.clientId);
  if (request.challenge) {
    set(parameters, "code_challenge", *request.challenge);
    set(parameters, "code_challenge_method", "S256");
  }
  // The list "read", "write" becomes "read write". Without scopes, a scope already in the
  // endpoint's query is left alone.
  if (request.scopes) {
    std::string scope;
    for (const auto& item : *request.scopes) scope += (scope.empty() ? "" : " ") + item;
    set(parameters, "scope", scope);
  }
  url.setQuery(QString::fromStdString(encode(parameters)), QUrl::StrictMode);
  return url;
}

async::Task<QUrl> oauth2Authenticate(OAuthTokenRequest request, QUrl redirectUri, std::string state,
                                     WebAuthBroker& broker) {
  WebAuthenticationRequest web;
  web.url = oauth2AuthorizationUrl(request, redirectUri, state);
  web.callbackUrlScheme = QString::fromLatin1(kConnectorCallbackScheme);
  web.preferEphemeral = false;
  web.timeout = std::chrono::seconds(300);
  web.useWebview = true;
  web.silentAuthentication = false;
  auto authenticating = broker.authenticate(web);
  const std::string redirect = co_await authenticating;
  co_return QUrl(QString::fromStdString(redirect));
}

// Gives no value both for a state that is missing or different and for a redirect without a code,
// so callers cannot tell these apart.
std::optional<std::string> oauth2AuthorizationCode(const QUrl& address, const std::string& sentState) {
  if (parameter(address, "state") != sentState) return std::nullopt;
  return parameter(address, "code");
}

// Members that are not an object are replaced by an empty one, and a member named "nonce" is
// overwritten. The 16 random bytes become 22 characters without padding.
std::string connectorAuthorizationState(const Json& members) {
  Json state = members.is_object() ? members : Json::object();
  state["nonce"] = base64Encode(SecureRandomBytesSource().bytes(16), Base64Alphabet::url, false);
  return state.dump();
}

PendingConnectorAuthorizations& PendingConnectorAuthorizations::instance() {
  static PendingConnectorAuthorizations pending;
  return pending;
}

async::Task<std::optional<std::string>> authorizeConnector(ConnectorAuthorizationRequest authorization,
                                                           ConnectorConfirmation confirm, WebAuthBroker& broker) {
  const QUrl endpoint = checkedAuthorizationEndpoint(authorization.request.authorizationEndpoint);
  // A refusal ends here, before a state is filed or the browser is opened.
  auto asking = confirm(authorization.requester, endpoint.host());
  if (!co_await asking) co_return std::nullopt;

  const auto state = connectorAuthorizationState(authorization.stateMembers);
  auto& pending = PendingConnectorAuthorizations::instance();
  pending.add(state);
  QUrl redirect;
  try {
    auto authenticating = oauth2Authenticate(authorization.request, authorization.redirectUri, state, broker);
    redirect = co_await authenticating;
  } catch (...) {
    // A failed or cancelled sign-in must not leave its state pending.
    pending.remove(state);
    throw;
  }
  // Only a redirect carrying this very state answers this request.
  if (!pending.take(state)) co_return std::nullopt;
  co_return oauth2AuthorizationCode(redirect, state);
}

}  // namespace tandrel::studio
