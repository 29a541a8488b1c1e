#pragma once

// The end of a browser sign-in: the authorization code that the callback
// brought is exchanged for tokens with the verifier saved under "cv", the
// tokens go to the token store and the user's profile is loaded. A refused
// profile (403) signs the store out and reports `forbidden`; the caller
// stops there instead of starting another sign-in, which would only reopen
// the browser for the same account.

#include "async/clock.h"
#include "async/future.h"
#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"

#include <QUrl>

#include <string>

namespace tandrel::studio {

struct TokenExchangeRequest {
  QUrl apiUri;
  QUrl redirectUri;
  std::string clientId;
  std::string code;
  // How long the code's exchange waits for the token endpoint's answer.
  async::Duration timeout = std::chrono::seconds(30);
};

struct TokenExchangeResult {
  enum class Outcome { signedIn, forbidden, failed };
  Outcome outcome = Outcome::failed;
  std::string error;  // what to show when failed
};

inline constexpr const char* kMissingVerifierText = "Missing oauthorization state, please try to login again";
inline constexpr const char* kUnableToLoginText = "Unable to login";

// Never fails: every failure is a `failed` result with its text.
[[nodiscard]] async::Task<TokenExchangeResult> exchangeAuthorizationCode(TokenExchangeRequest request,
                                                                         auth::TandrelAuth& auth,
                                                                         auth::KeyValueStore& store);

// The API address as the account client's base (no trailing "/").
[[nodiscard]] std::string accountBaseUrl(const QUrl& apiUri);

}  // namespace tandrel::studio
