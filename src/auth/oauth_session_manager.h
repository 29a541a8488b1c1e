#pragma once

// OAuthSessionManager hands out an access token that stays valid for a good
// while, refreshing it with the stored refresh token when it would not. It
// keeps no tokens itself: it reads and writes them in the token store
// (TandrelAuth).
//
// - A token is valid enough when the stored expiry lies strictly after now +
//   `minimumValidity` + `expirySkew`; a missing expiry is not valid enough.
// - A refresh POSTs {"grant_type": "refresh_token", "refresh_token",
//   "client_id"} to "/oauth/token" at the API address. Concurrent refreshes
//   of the same refresh token (from any manager of the process) share one
//   request and its outcome.
// - The refreshed tokens replace the stored ones and are also written into
//   the same user's entry of the shared profiles file, so that the next start
//   and the platform's other tools do not fall back to the tokens just
//   replaced. A failure to write the file is logged, not raised.

#include "async/clock.h"
#include "async/future.h"
#include "auth/tandrel_auth.h"

#include <QUrl>

#include <chrono>
#include <optional>
#include <string>

namespace tandrel::auth {

class OAuthSessionManager final {
public:
  struct Settings {
    QUrl apiUri;
    std::string clientId;
    async::Duration expirySkew = std::chrono::seconds(120);
    async::Duration minimumValidity = std::chrono::hours(8);
    // Where refreshed tokens are written back; none: the file in the home
    // folder (sharedProfilesSettingsFile).
    std::optional<std::string> sharedProfilesFile;
    // How long the refresh waits for the token endpoint's answer.
    async::Duration requestTimeout = std::chrono::seconds(30);
  };

  // `auth` null: the process's token store.
  explicit OAuthSessionManager(Settings settings, TandrelAuth* auth = nullptr);

  [[nodiscard]] const Settings& settings() const { return settings_; }
  // The API address with its path replaced by "/oauth/token".
  [[nodiscard]] QUrl tokenEndpoint() const;

  // The stored access token, refreshed first when not valid enough.
  // StateError "Not logged in" (no or empty access token), "Refresh succeeded
  // but access token missing"; and the failures of refreshOrThrow.
  [[nodiscard]] async::Task<std::string> getValidAccessTokenOrThrow() const;

  // StateError "No refresh token available"; ArgumentError, before anything
  // is sent, when the endpoint is plain http to a host other than loopback;
  // PlainException "Failed to
  // refresh token: <status> <body>" for a status outside 200…299 and
  // "Refresh response missing access_token"; FormatError when a 2xx body is
  // not JSON; TypeError when "expires_in" is not a whole number (after the
  // new tokens were stored); TransportException without an answer. The token
  // store changes only when the answer carries an access token.
  [[nodiscard]] async::Future<void> refreshOrThrow() const;

  // FormatError when the stored expiry cannot be read.
  [[nodiscard]] bool isAccessTokenValidEnough() const;

private:
  [[nodiscard]] TandrelAuth& auth() const { return auth_ ? *auth_ : TandrelAuth::current(); }

  Settings settings_;
  TandrelAuth* auth_;
};

}  // namespace tandrel::auth
