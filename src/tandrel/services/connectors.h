#pragma once

// Connectors: the MCP tool servers that a room's services offer and that a
// user can hand to an agent with a chat turn. Every endpoint of a service
// specification that has an MCP part becomes one connector, with the server
// description agents receive and, when the endpoint names one, the OAuth
// client configuration with which the user authorises the agent.
//
// Building connectors and addresses never fails: an address that cannot be
// formed is unset and the connector is still listed. `isConnected` and
// `authenticate` ask the room's secrets service; before they ask, a server
// address over plain http: to a host other than loopback is refused
// (ArgumentError), so that no token is obtained for a server it would reach
// in the clear.
//
// A connector's OAuth configuration may hold a client secret and its headers
// credentials: their JSON is for the wire only, never for logs.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/services/secrets_client.h"
#include "tandrel/specs/service_spec.h"

#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RemoteParticipant;

// One header the agent sends to the server. Written: "name", "value".
struct MCPHeader {
  std::string name;
  std::string value;

  [[nodiscard]] Json toJson() const;
  bool operator==(const MCPHeader&) const = default;
};

// The tool-server description agents receive. Written: "server_label",
// "server_url" (null when unset), then "headers", "require_approval" and
// "openai_connector_id" only when set.
struct MCPServer {
  std::string serverLabel;
  std::optional<std::string> serverUrl;
  std::optional<std::vector<MCPHeader>> headers;
  std::optional<std::string> requireApproval;
  std::optional<std::string> openaiConnectorId;

  [[nodiscard]] Json toJson() const;
  bool operator==(const MCPServer&) const = default;
};

class Connector final {
public:
  Connector(std::string name, std::optional<OAuthClientConfig> oauth, MCPServer server);

  // The MCP endpoint's label.
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::optional<OAuthClientConfig>& oauth() const { return oauth_; }
  [[nodiscard]] const MCPServer& server() const { return server_; }

  // The reference OAuth token requests carry: none without an OAuth
  // configuration, OpenAI connector id and client secret id, or without the
  // connector id, the secret id and a usable (non-blank) address; otherwise
  // the connector id, the trimmed address when usable and the secret id.
  [[nodiscard]] static std::optional<ConnectorRef> buildConnectorRef(const std::optional<OAuthClientConfig>& oauth,
                                                                     const MCPServer& server);
  // The trimmed value of the first header named exactly
  // "Tandrel-OAuth-Client-Secret-Id" whose value is not blank.
  [[nodiscard]] static std::optional<std::string> oauthClientSecretIdFromHeaders(const MCPServer& server);
  [[nodiscard]] std::optional<ConnectorRef> connectorRef() const { return buildConnectorRef(oauth_, server_); }

  // True at once when the connector needs no authorisation (neither a
  // reference nor an OAuth configuration); otherwise whether the room holds
  // an offline token delegated to `delegatedTo` (asked through the room's
  // secrets client). Errors pass to the caller.
  [[nodiscard]] async::Task<bool> isConnected(SecretsClient& secrets, std::optional<std::string> delegatedTo) const;
  // Asks the room for an OAuth token delegated to the participant's "name"
  // attribute, requested by the local participant (which must exist:
  // StateError otherwise); none at once when no authorisation is needed.
  [[nodiscard]] async::Task<std::optional<std::string>> authenticate(SecretsClient& secrets,
                                                                    const RemoteParticipant& delegateTo,
                                                                    std::string redirectUri) const;

  bool operator==(const Connector&) const = default;

private:
  // ArgumentError for a server address that would travel in the clear.
  void requireSecureServerAddress() const;

  std::string name_;
  std::optional<OAuthClientConfig> oauth_;
  MCPServer server_;
};

// The connectors of the given services for an agent: services whose
// annotation "tandrel.agent.filter" names another agent (compared exactly;
// no agent name counts as another) are skipped; then one connector per MCP
// endpoint, in service, port and endpoint order.
[[nodiscard]] std::vector<Connector> mcpConnectorsFromRoomServices(const std::optional<std::string>& agentName,
                                                                   const std::vector<ServiceSpec>& services);

// One MCPHeader per entry, in order; none for an unset or empty map.
[[nodiscard]] std::optional<std::vector<MCPHeader>> headersFromEndpointSpec(const std::optional<TextMap>& headers);

// The server address of an endpoint: http://localhost with the port (the
// host port when set, else the port's number; none for "*") and the path for
// a service the room runs; for an external service its URL ("https://" in
// front when it has no scheme) with the endpoint path joined to its path and
// the port replaced by the port number when there is one. None when the
// external URL is unset, empty, does not parse or has no host.
[[nodiscard]] std::optional<std::string> roomServiceMcpServerUrl(const EndpointSpec& endpoint, const PortSpec& port,
                                                                 const ServiceSpec& service);

}  // namespace tandrel
