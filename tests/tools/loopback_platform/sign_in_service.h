#pragma once

// The platform's OAuth 2.0 side: the authorization endpoint and the token
// endpoint, with PKCE, and the access tokens that the REST side checks.
//
// - GET /oauth/authorize (response_type "code", client_id, redirect_uri,
//   code_challenge, state, scope, prompt): the user is signed in already, so
//   the answer is at once a 302 to the redirect address with a new code and
//   the state exactly as given. The challenge is read as S256 (the
//   application names no method). Redirect addresses other than the
//   registered ones are refused with 400, without a redirect.
// - POST /oauth/token, JSON or form body:
//   "authorization_code": the code must be unused, not expired (5 minutes),
//   issued to the same client and redirect address, and the Base64url
//   SHA-256 of "code_verifier" must equal its challenge; a code is spent by
//   its first exchange, good or bad;
//   "refresh_token": a live refresh token gives a new access token and a new
//   refresh token (the old one stops working).
//   Success: 200 {"access_token", "refresh_token", "token_type", "expires_in",
//   "scope"}; failure: 400 {"error", "error_description"} as OAuth says.
//   `refuseTokens` refuses the next that many grants with "invalid_grant".

#include "core/json.h"
#include "tools/loopback_platform/http_routes.h"

#include <QDateTime>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace tandrel::loopback {

class SignInService final {
public:
  explicit SignInService(std::string userId, std::set<std::string> redirectUris = {"tandrel-studio:/tauth/callback"});

  // Adds the two endpoints.
  void addRoutes(HttpRoutes& routes);

  // The user a request's bearer token belongs to, when it is a live access
  // token.
  [[nodiscard]] std::optional<std::string> userOf(const HttpRequest& request) const;

  // The next grants refused with "invalid_grant" (the misbehaviour switch).
  int refuseTokens = 0;
  std::chrono::seconds accessTokenLifetime = std::chrono::hours(24);

  [[nodiscard]] int codesIssued() const { return codesIssued_; }
  [[nodiscard]] int tokensIssued() const { return tokensIssued_; }

private:
  struct PendingCode {
    std::string clientId;
    std::string redirectUri;
    std::string challenge;
    std::string scope;
    QDateTime expires;
  };
  struct AccessToken {
    std::string userId;
    QDateTime expires;
  };
  struct RefreshToken {
    std::string userId;
    std::string clientId;
    std::string scope;
  };

  HttpAnswer authorize(const RouteMatch& match);
  HttpAnswer token(const HttpRequest& request);
  HttpAnswer issue(const std::string& clientId, const std::string& scope);

  std::string userId_;
  std::set<std::string> redirectUris_;
  std::map<std::string, PendingCode> codes_;
  std::map<std::string, AccessToken> accessTokens_;
  std::map<std::string, RefreshToken> refreshTokens_;
  int codesIssued_ = 0;
  int tokensIssued_ = 0;
};

// An unguessable token text with a readable prefix.
[[nodiscard]] std::string randomToken(const std::string& prefix);

}  // namespace tandrel::loopback
