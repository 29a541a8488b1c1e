#pragma once

// The room client's secrets client (toolkit "secrets"): stored secrets, and
// the room's requests for a secret or an OAuth authorization, which it hands
// to the handlers given to the room client's constructor.

#include "async/future.h"
#include "core/change_emitter.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RoomClient;

// The room asks the user for a secret.
struct SecretRequest {
  std::string requestId;
  std::string url;   // what the secret is for
  std::string type;  // the kind of secret ("git", ...)
};

// The room asks the user to authorize an OAuth client.
struct OAuthTokenRequest {
  std::string requestId;
  std::optional<std::string> clientId;
  std::string authorizationEndpoint;
  std::optional<std::vector<std::string>> scopes;
  std::optional<std::string> challenge;  // the code challenge to use
};

using SecretRequestHandler = std::function<async::Future<void>(const SecretRequest&)>;
using OAuthTokenRequestHandler = std::function<async::Future<void>(const OAuthTokenRequest&)>;

class SecretsClient final : public ChangeEmitter {
public:
  SecretsClient(RoomClient& room, OAuthTokenRequestHandler oauthTokenRequestHandler,
                SecretRequestHandler secretRequestHandler);

  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] const SecretRequestHandler& secretRequestHandler() const { return secretRequestHandler_; }
  [[nodiscard]] const OAuthTokenRequestHandler& oauthTokenRequestHandler() const {
    return oauthTokenRequestHandler_;
  }

private:
  RoomClient& room_;
  OAuthTokenRequestHandler oauthTokenRequestHandler_;
  SecretRequestHandler secretRequestHandler_;
};

}  // namespace tandrel
