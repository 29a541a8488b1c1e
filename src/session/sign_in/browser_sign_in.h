#pragma once

// One browser sign-in with the OAuth 2.0 authorization code and PKCE: a new
// verifier is saved under "cv", the authorization address is opened through
// the web-authentication broker, and the redirect address that came back is
// the result. The request names no "code_challenge_method": the account
// server reads the challenge as S256.

#include "async/future.h"
#include "auth/key_value_store.h"
#include "session/sign_in/pkce.h"
#include "session/sign_in/web_auth_broker.h"
#include "tandrel/account/http_text.h"

#include <QUrl>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::studio {

// The scopes the application asks for.
inline constexpr const char* kStudioSignInScope =
    "profile project/* room/* create_users create_rooms create_agents managed_agents llm_proxy admin developer "
    "connect_room delete_room update_room delete_agent update_agent";

struct BrowserSignInRequest {
  QUrl apiUri;
  QUrl redirectUri;
  std::string clientId;
  QueryParameters queryParameters;  // put first, in order
  std::string scope;
  bool preferEphemeral = false;
};

// `apiUri` with the path "/oauth/authorize" and the query: the request's own
// parameters, then "scope", "client_id", "code_challenge", "response_type",
// "redirect_uri" and "prompt".
[[nodiscard]] QUrl authorizationUrl(const BrowserSignInRequest& request, const std::string& codeChallenge);

// The broker's redirect address, or none when it reported none.
[[nodiscard]] async::Task<std::optional<std::string>> launchOAuthLogin(BrowserSignInRequest request,
                                                                       WebAuthBroker& broker,
                                                                       auth::KeyValueStore& store,
                                                                       PkceGenerator generator = PkceGenerator());

}  // namespace tandrel::studio
