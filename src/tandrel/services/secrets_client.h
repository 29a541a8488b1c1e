#pragma once

// The room client's secrets client (toolkit "secrets"): the secrets the room
// keeps for its participants, the answers to the room's requests for a
// secret or an OAuth authorization, and OAuth access tokens for connectors.
//
// The room's requests ("secrets.request_secret",
// "secrets.request_oauth_token") go to the handlers given to the room
// client's constructor; a handler starts at once, nothing waits for it, and
// it answers later with provideSecret / rejectSecret or
// provideOAuthAuthorization / rejectOAuthAuthorization under the request id.
// Without a handler the request fails its protocol handler ("No secret
// handler registered", "No oauth token handler registered") and the room
// gets no answer.
//
// Secrets, authorization codes and access tokens pass through here: none of
// them is ever logged.
//
// Every operation is one tool invocation; error content fails it with the
// room's text, a result of the wrong kind with
// "unexpected return type from secrets.<tool>".

#include "async/future.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "tandrel/specs/service_spec.h"
#include "tandrel/wire/content.h"
#include "tandrel/wire/protocol.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

// One stored secret.
struct SecretInfo {
  std::string id;
  std::string name;
  // The participant the secret is delegated to.
  std::optional<std::string> delegatedTo;

  // "id", "type" (text, not kept), "name" (texts) and "delegated_to" (text
  // or null); TypeError otherwise.
  [[nodiscard]] static SecretInfo fromJson(const Json& object);
  bool operator==(const SecretInfo&) const = default;
};

// The room asks the user for a secret.
struct SecretRequest {
  std::string requestId;
  std::string url;   // what the secret is for
  std::string type;  // the kind of secret ("git", ...)
  // The participant the secret will be delegated to, so that the user can be
  // told who receives it.
  std::optional<std::string> delegateTo;
};

// The room asks the user to authorize an OAuth client.
struct OAuthTokenRequest {
  std::string requestId;
  std::optional<std::string> clientId;
  std::string authorizationEndpoint;
  // Where the room redeems the code, so that the user can be told.
  std::string tokenEndpoint;
  std::optional<std::vector<std::string>> scopes;
  std::optional<std::string> challenge;  // the code challenge to use
};

using SecretRequestHandler = std::function<async::Future<void>(const SecretRequest&)>;
using OAuthTokenRequestHandler = std::function<async::Future<void>(const OAuthTokenRequest&)>;

// Which connector an OAuth token is for. Written, each only when set:
// "openai_connector_id", "server_url", "client_secret_id".
struct ConnectorRef {
  std::optional<std::string> openaiConnectorId;
  std::optional<std::string> serverUrl;
  std::optional<std::string> clientSecretId;

  [[nodiscard]] Json toJson() const;
  bool operator==(const ConnectorRef&) const = default;
};

class SecretsClient final : public ChangeEmitter {
public:
  // Adds the handlers of the room's two requests to the room's protocol
  // proxy.
  SecretsClient(RoomConnection& room, OAuthTokenRequestHandler oauthTokenRequestHandler,
                SecretRequestHandler secretRequestHandler);
  ~SecretsClient() override;
  SecretsClient(const SecretsClient&) = delete;
  SecretsClient& operator=(const SecretsClient&) = delete;

  [[nodiscard]] RoomConnection& room() const { return room_; }
  [[nodiscard]] const SecretRequestHandler& secretRequestHandler() const { return secretRequestHandler_; }
  [[nodiscard]] const OAuthTokenRequestHandler& oauthTokenRequestHandler() const {
    return oauthTokenRequestHandler_;
  }

  // "list_secrets" with {}; a result without "secrets" is an empty list.
  [[nodiscard]] async::Task<std::vector<SecretInfo>> listSecrets();
  // "delete_secret" with {"id", "delegated_to"}.
  [[nodiscard]] async::Task<void> deleteSecret(std::string id, std::optional<std::string> delegatedTo);
  // "provide_secret" with binary content: the bytes, headers
  // {"request_id", "error": null}.
  [[nodiscard]] async::Task<void> provideSecret(std::string requestId, QByteArray secret);
  // "provide_secret" with no bytes and {"request_id", "error": "cancelled"}.
  [[nodiscard]] async::Task<void> rejectSecret(std::string requestId);
  // "provide_oauth_authorization" with {"request_id", "code", "error": null}.
  [[nodiscard]] async::Task<void> provideOAuthAuthorization(std::string requestId, std::string code);
  // "provide_oauth_authorization" with {"request_id", "code": null,
  // "error": "cancelled"}.
  [[nodiscard]] async::Task<void> rejectOAuthAuthorization(std::string requestId);

  // "request_oauth_token" with {"connector", "oauth", "redirect_uri",
  // "timeout": 300, "participant_id", "delegate_to"}: the access token, none
  // for null or empty text.
  [[nodiscard]] async::Task<std::optional<std::string>> requestOAuthToken(
      std::optional<ConnectorRef> connector, std::optional<OAuthClientConfig> oauth, std::string redirectUri,
      std::string participantId, std::optional<std::string> delegateTo);
  // "get_offline_oauth_token" with {"connector", "oauth",
  // "delegated_by": null, "delegated_to"}.
  [[nodiscard]] async::Task<std::optional<std::string>> getOfflineOAuthToken(std::optional<ConnectorRef> connector,
                                                                             std::optional<OAuthClientConfig> oauth,
                                                                             std::optional<std::string> delegatedTo);

private:
  // One tool of "secrets" with single content; the result content.
  async::Task<ContentPtr> invoke(std::string tool, ContentPtr input);
  async::Task<ContentPtr> invoke(std::string tool, Json input);
  async::Task<std::optional<std::string>> accessToken(std::string tool, Json input);
  void onSecretRequest(Protocol& protocol, QByteArray payload);
  void onOAuthTokenRequest(Protocol& protocol, QByteArray payload);

  RoomConnection& room_;
  OAuthTokenRequestHandler oauthTokenRequestHandler_;
  SecretRequestHandler secretRequestHandler_;
  ProtocolHandler secretHandler_;
  ProtocolHandler oauthHandler_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel
