#pragma once

// Authorizing an outside service (an MCP connector or another OAuth 2.0
// client a room service declares) for an agent, with the authorization-code
// flow in the browser. The room asks with an OAuthTokenRequest; the answer
// (the code, sent back to the room or the agent) is the caller's work.
//
// What the flow guards against:
// - the provider's authorization address must be https (http only to a
//   loopback host); any other address fails with
//   ConnectorAuthorizationError before anything is shown or opened;
// - the user first confirms, seeing who asks and the provider's host;
// - the state sent names where the answer belongs and carries a random
//   nonce; it is entered in the table of pending authorizations while the
//   browser runs, and a redirect's code is taken only when the redirect's
//   "state" equals the one sent.

#include "async/future.h"
#include "core/errors.h"
#include "core/json.h"
#include "session/sign_in/web_auth_broker.h"
#include "tandrel/services/secrets_client.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace tandrel::studio {

class ConnectorAuthorizationError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "ConnectorAuthorizationError"; }
};

// The application's URL scheme, where the browser comes back.
inline constexpr const char* kConnectorCallbackScheme = "tandrel-studio";

// The endpoint as an address, when it is https or http to a loopback host;
// ConnectorAuthorizationError otherwise.
[[nodiscard]] QUrl checkedAuthorizationEndpoint(const std::string& endpoint);

// The endpoint with its own query parameters (in their order) and
// "response_type" = "code", "state", "redirect_uri", "client_id", then
// "code_challenge" with "code_challenge_method" = "S256" when the request
// has a challenge, and "scope" (the scopes joined by spaces) when it has
// scopes. A key the endpoint already had keeps its place and takes the new
// value. The endpoint is checked first.
[[nodiscard]] QUrl oauth2AuthorizationUrl(const OAuthTokenRequest& request, const QUrl& redirectUri,
                                          const std::string& state);

// Opens the authorization address with the broker (the application's URL
// scheme, 300 s, no ephemeral session, the embedded web view wished for, not
// silent) and returns the address the browser was redirected to. Fails with
// ConnectorAuthorizationError before the broker opens for an endpoint that is
// refused, and with the broker's error when the flow fails or is cancelled.
[[nodiscard]] async::Task<QUrl> oauth2Authenticate(OAuthTokenRequest request, QUrl redirectUri, std::string state,
                                                   WebAuthBroker& broker = defaultWebAuthBroker());

// The redirect's "code", when its "state" equals `sentState`; none
// otherwise (no code, no state, another state).
[[nodiscard]] std::optional<std::string> oauth2AuthorizationCode(const QUrl& address, const std::string& sentState);

// The state of one authorization: the JSON text of `members` (in their
// order, e.g. "project_id", "room_name", "request_id") followed by "nonce",
// 16 random bytes as Base64url.
[[nodiscard]] std::string connectorAuthorizationState(const Json& members);

// The states sent and not yet answered, for the process. A redirect that
// reaches the application another way (the callback route) is only taken
// when `take` finds its state here.
class PendingConnectorAuthorizations final {
public:
  [[nodiscard]] static PendingConnectorAuthorizations& instance();

  void add(const std::string& state) { pending_.insert(state); }
  void remove(const std::string& state) { pending_.erase(state); }
  // Whether the state was pending; it is not any more.
  [[nodiscard]] bool take(const std::string& state) { return pending_.erase(state) > 0; }
  [[nodiscard]] bool contains(const std::string& state) const { return pending_.contains(state); }

private:
  std::set<std::string> pending_;
};

// One authorization for the room or an agent.
struct ConnectorAuthorizationRequest {
  OAuthTokenRequest request;
  // Who asks, as the user knows them (the participant's name).
  std::string requester;
  QUrl redirectUri;
  // Where the answer belongs, the members of the state.
  Json stateMembers = Json::object();
};

// Asks the user; true to go on. Given who asks and the provider's host.
using ConnectorConfirmation = std::function<async::Future<bool>(const std::string& requester, const QString& host)>;

// The whole flow: checks the endpoint, asks `confirm`, opens the browser with
// a fresh state (pending meanwhile) and returns the code. None when the user
// declines or the redirect holds no code for this state; the broker's error
// when the flow fails or is cancelled.
[[nodiscard]] async::Task<std::optional<std::string>> authorizeConnector(
    ConnectorAuthorizationRequest authorization, ConnectorConfirmation confirm,
    WebAuthBroker& broker = defaultWebAuthBroker());

}  // namespace tandrel::studio
