/*
 * Runs an OAuth sign-in in memory for one fixed user: the authorization-code flow with a PKCE
 * challenge, followed by refresh tokens. authorize stores a pending code and redirects at once,
 * token trades that code or a refresh token for a new pair through issue, and userOf looks up the
 * access token on later requests. The three maps of codes, access tokens and refresh tokens link
 * these steps, so everything issued is gone when the service object is.
 */
#include "tools/loopback_platform/sign_in_service.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

namespace tandrel::loopback {

namespace {

HttpAnswer oauthError(const std::string& error, const std::string& description) {
  return HttpAnswer::json(400, Json{{"error", error}, {"error_description", description}});
}

// The S256 transform of PKCE. A SHA-256 digest has 32 bytes, which make 43 base64url characters
// once the padding is dropped; authorize checks for that length.
std::string challengeOf(const std::string& verifier) {
  return QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

// The token request's parameters, from a JSON object or a form body.
std::map<std::string, std::string> tokenParameters(const HttpRequest& request) {
  std::map<std::string, std::string> out;
  // Parsing without exceptions lets a form body fail quietly and go on to the form branch. In a
  // JSON object, values that aren't strings are left out and so count as not given.
  const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
  if (body.is_object()) {
    for (const auto& [key, value] : body.items()) {
      if (value.is_string()) out[key] = value.get<std::string>();
    }
    return out;
  }
  QByteArray form = request.body;
  // Has to come before percent-decoding, so that an encoded plus survives: a+b%2Bc becomes "a
  // b+c". Of duplicate keys the last one wins.
  form.replace('+', ' ');
  for (const auto& [key, value] : QUrlQuery(QString::fromUtf8(form)).queryItems(QUrl::FullyDecoded)) {
    out[key.toStdString()] = value.toStdString();
  }
  return out;
}

// An absent parameter reads as an empty string, which matches no stored code or token since those
// start with a prefix.
std::string valueOr(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

}  // namespace

std::string randomToken(const std::string& prefix) {
  QByteArray bytes(24, '\0');
  // fillRange counts in 32-bit words, so the 24 bytes are filled as 6; the length must stay a
  // multiple of 4. The result is 32 characters after the prefix.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  return prefix + bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

SignInService::SignInService(std::string userId, std::set<std::string> redirectUris)
    : userId_(std::move(userId)), redirectUris_(std::move(redirectUris)) {}

// The handlers capture this, so the service must live as long as the routes can be called.
void SignInService::addRoutes(HttpRoutes& routes) {
  routes.add("GET", "/oauth/authorize", [this](const HttpRequest&, const RouteMatch& m) { return authorize(m); });
  routes.add("POST", "/oauth/token", [this](const HttpRequest& request, const RouteMatch&) { return token(request); });
}

std::optional<std::string> SignInService::userOf(const HttpRequest& request) const {
  const QByteArray header = request.header("Authorization");
  if (!header.startsWith("Bearer ")) return std::nullopt;
  auto it = accessTokens_.find(header.mid(7).trimmed().toStdString());
  // A token stops working at the very second it expires, and then looks the same to the caller as
  // an unknown one.
  if (it == accessTokens_.end() || it->second.expires <= QDateTime::currentDateTimeUtc()) return std::nullopt;
  return it->second.userId;
}

HttpAnswer SignInService::authorize(const RouteMatch& m) {
  const std::string redirectUri = m.queryValue("redirect_uri").value_or("");
  // Checked first, and by exact match, because nothing may be sent to an address that isn't
  // registered. Errors in this method are answered directly and not by redirect.
  if (!redirectUris_.contains(redirectUri)) {
    return HttpAnswer::text(400, "The redirect address is not registered for this client.");
  }
  const std::string clientId = m.queryValue("client_id").value_or("");
  const std::string challenge = m.queryValue("code_challenge").value_or("");
  if (m.queryValue("response_type") != "code" || clientId.empty() || challenge.size() != 43) {
    return HttpAnswer::text(400, "The authorization request needs response_type=code, a client_id and a "
                                 "code_challenge.");
  }
  const std::string code = randomToken("lbc_");
  // Keeps what the token request must present again, and the challenge its verifier must hash to.
  // The code lasts 300 seconds.
  codes_[code] = {clientId, redirectUri, challenge, m.queryValue("scope").value_or(""),
                  QDateTime::currentDateTimeUtc().addSecs(300)};
  ++codesIssued_;
  QByteArray location = QByteArray::fromStdString(redirectUri);
  // An address that already has a query gets the code as a further parameter. The state is sent
  // back only if the client gave one.
  location += location.contains('?') ? "&" : "?";
  location += "code=" + QUrl::toPercentEncoding(QString::fromStdString(code));
  if (auto state = m.queryValue("state")) location += "&state=" + QUrl::toPercentEncoding(QString::fromStdString(*state));
  HttpAnswer answer = HttpAnswer::text(302, "<html><body>Signed in; returning to the application.</body></html>",
                                       "text/html; charset=utf-8");
  answer.headers.emplace_back("Location", location);
  return answer;
}

HttpAnswer SignInService::token(const HttpRequest& request) {
  const auto parameters = tokenParameters(request);
  const std::string grant = valueOr(parameters, "grant_type");
  const std::string clientId = valueOr(parameters, "client_id");
  if (grant == "authorization_code") {
    auto it = codes_.find(valueOr(parameters, "code"));
    if (it == codes_.end()) return oauthError("invalid_grant", "The authorization code is unknown or spent.");
    // Copied because the erase below invalidates the iterator. Erasing before the checks means a
    // wrong verifier or client costs the code, and the client has to authorize again.
    const PendingCode code = it->second;
    codes_.erase(it);  // spent, good or bad
    if (code.expires <= QDateTime::currentDateTimeUtc()) {
      return oauthError("invalid_grant", "The authorization code has expired.");
    }
    if (code.clientId != clientId || code.redirectUri != valueOr(parameters, "redirect_uri")) {
      return oauthError("invalid_grant", "The code was issued to another client or redirect address.");
    }
    if (challengeOf(valueOr(parameters, "code_verifier")) != code.challenge) {
      return oauthError("invalid_grant", "The code verifier does not match the code challenge.");
    }
    // Reached only by requests that passed all checks, so bad ones don't use up a refusal. With
    // refuseTokens at 2, the next two valid requests fail and the third succeeds.
    if (refuseTokens > 0) {
      --refuseTokens;
      return oauthError("invalid_grant", "The platform refused to issue a token.");
    }
    return issue(clientId, code.scope);
  }
  if (grant == "refresh_token") {
    auto it = refreshTokens_.find(valueOr(parameters, "refresh_token"));
    // A request from another client leaves the token in place for its owner.
    if (it == refreshTokens_.end() || it->second.clientId != clientId) {
      return oauthError("invalid_grant", "The refresh token is unknown or revoked.");
    }
    const RefreshToken refresh = it->second;
    // Refresh tokens work once: the old one goes and issue returns a new one with the same scope.
    // A refusal just below comes after the erase, so that client must sign in again.
    refreshTokens_.erase(it);
    if (refuseTokens > 0) {
      --refuseTokens;
      return oauthError("invalid_grant", "The platform refused to issue a token.");
    }
    return issue(clientId, refresh.scope);
  }
  return oauthError("unsupported_grant_type", "Only authorization_code and refresh_token are offered.");
}

// Both grants end here. The lifetime is used for the stored expiry and for expires_in alike, so
// the client's view agrees with userOf; the refresh token is stored without an expiry.
HttpAnswer SignInService::issue(const std::string& clientId, const std::string& scope) {
  const std::string access = randomToken("lbat_");
  const std::string refresh = randomToken("lbrt_");
  accessTokens_[access] = {userId_, QDateTime::currentDateTimeUtc().addSecs(accessTokenLifetime.count())};
  refreshTokens_[refresh] = {userId_, clientId, scope};
  ++tokensIssued_;
  return HttpAnswer::json(200, Json{{"access_token", access},
                                    {"refresh_token", refresh},
                                    {"token_type", "Bearer"},
                                    {"expires_in", accessTokenLifetime.count()},
                                    {"scope", scope}});
}

}  // namespace tandrel::loopback
