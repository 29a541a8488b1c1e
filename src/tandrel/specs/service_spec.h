#pragma once

// A service specification: one service the platform runs for a project or a
// room. What runs (a container, or an external service reached by address),
// the ports it listens on with the HTTP endpoints behind each (endpoints
// served by a platform agent, and MCP tool servers with their OAuth client
// settings), and the agents the service provides.
//
// Reading follows record_reader.h: missing and null alike; a missing required
// value or a value of another JSON type fails the whole read (TypeError), as
// do the ArgumentErrors of port numbers. Writing never fails. Members named by
// a reserved word carry a trailing underscore ("public").
//
// An MCP endpoint's OAuth settings may carry a client secret and its headers
// credentials: their JSON form is for the wire only (never log it); the text
// forms (`toString`) leave the secret and the header values out.

#include "tandrel/common/record_reader.h"
#include "tandrel/specs/agent_spec.h"
#include "tandrel/specs/api_scope.h"
#include "tandrel/specs/container_spec.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// Written: "name", "description", "repo" and "icon" when set, "annotations"
// (always, {} when empty). The connectors read "tandrel.agent.filter" from
// the annotations.
struct ServiceMetadata {
  std::string name;  // required
  std::optional<std::string> description;
  std::optional<std::string> repo;
  std::optional<std::string> icon;
  TextMap annotations;

  [[nodiscard]] static ServiceMetadata fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ServiceMetadata&) const = default;
};

// A service that runs outside the platform. Written: "url" (always, null when none).
struct ExternalServiceSpec {
  std::optional<std::string> url;

  [[nodiscard]] static ExternalServiceSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ExternalServiceSpec&) const = default;
};

// The port a service listens on, or any port ("*").
class PortNum final {
public:
  PortNum() = default;  // any port

  [[nodiscard]] static PortNum star() { return {}; }
  // ArgumentError "Port number must be > 0" unless `number` > 0.
  [[nodiscard]] static PortNum fromInt(std::int64_t number);
  // "*", null or nothing: any port; an integer: fromInt; anything else:
  // ArgumentError "Invalid PortNum value: " and the value's text form.
  [[nodiscard]] static PortNum fromJson(const Json& value);
  [[nodiscard]] Json toJson() const;  // the number, or "*"
  [[nodiscard]] std::string toString() const;

  [[nodiscard]] bool isStar() const { return !number_; }
  [[nodiscard]] std::optional<std::int64_t> number() const { return number_; }

  bool operator==(const PortNum&) const = default;

private:
  explicit PortNum(std::int64_t number) : number_(number) {}

  std::optional<std::int64_t> number_;
};

// One filter of an MCP endpoint's allowed tools. Written: "tool_names" and
// "read_only" when set.
struct AllowedMcpToolFilter {
  std::optional<TextList> toolNames;  // key "tool_names"
  std::optional<bool> readOnly;       // key "read_only"

  [[nodiscard]] static AllowedMcpToolFilter fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AllowedMcpToolFilter&) const = default;
};

// The OAuth client settings of an MCP endpoint. Written, each when set:
// "client_id", "authorization_endpoint", "token_endpoint", "client_secret",
// "no_pkce", "scopes".
struct OAuthClientConfig {
  std::optional<std::string> clientId;
  std::optional<std::string> clientSecret;
  std::optional<std::string> authorizationEndpoint;
  std::optional<std::string> tokenEndpoint;
  std::optional<bool> noPkce;
  std::optional<TextList> scopes;

  struct Changes {
    std::optional<std::string> clientId;
    std::optional<std::string> clientSecret;
    std::optional<std::string> authorizationEndpoint;
    std::optional<std::string> tokenEndpoint;
    std::optional<bool> noPkce;
    std::optional<TextList> scopes;
  };
  // Given values replace members; nothing can be cleared.
  [[nodiscard]] OAuthClientConfig copyWith(const Changes& changes) const;

  [[nodiscard]] static OAuthClientConfig fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  // For logs: every member but the client secret, which shows as "<hidden>".
  [[nodiscard]] std::string toString() const;
  bool operator==(const OAuthClientConfig&) const = default;
};

std::ostream& operator<<(std::ostream& out, const OAuthClientConfig& config);

// An endpoint served by a platform agent: the agent's participant identity
// and the permissions it is given. Written: "identity", "api" when set.
struct TandrelEndpointSpec {
  std::string identity;  // required
  std::optional<ApiScope> api;

  // The same identity with the given scope (none included).
  [[nodiscard]] TandrelEndpointSpec copyWith(std::optional<ApiScope> scope) const;

  [[nodiscard]] static TandrelEndpointSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const TandrelEndpointSpec&) const = default;
};

// An endpoint that is an MCP tool server. Written: "label", "description"
// (always, null when none), then "allowed_tools" (also when empty),
// "headers", "require_approval", "oauth", "openai_connector_id", each when set.
// The header "Tandrel-OAuth-Client-Secret-Id" names the stored secret that
// holds the OAuth client secret.
struct MCPEndpointSpec {
  std::string label;  // required
  std::optional<std::string> description;
  std::optional<std::vector<AllowedMcpToolFilter>> allowedTools;  // key "allowed_tools"
  std::optional<TextMap> headers;
  std::optional<std::string> requireApproval;  // key "require_approval"
  std::optional<OAuthClientConfig> oauth;
  std::optional<std::string> openaiConnectorId;  // key "openai_connector_id"

  struct Changes {
    std::optional<std::string> label;
    std::optional<std::string> description;
    std::optional<std::vector<AllowedMcpToolFilter>> allowedTools;
    std::optional<TextMap> headers;
    std::optional<std::string> requireApproval;
    std::optional<OAuthClientConfig> oauth;
    std::optional<std::string> openaiConnectorId;
  };
  // Given values replace members; nothing can be cleared.
  [[nodiscard]] MCPEndpointSpec copyWith(const Changes& changes) const;

  [[nodiscard]] static MCPEndpointSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  // For logs: header names without their values, OAuth settings without the secret.
  [[nodiscard]] std::string toString() const;
  bool operator==(const MCPEndpointSpec&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MCPEndpointSpec& endpoint);

// One HTTP path on a port, served by an agent or as an MCP tool server (not
// enforced to be exactly one). Written: "path", then "tandrel", "mcp" and
// "annotations" when set.
struct EndpointSpec {
  std::string path;  // required
  std::optional<TandrelEndpointSpec> tandrel;
  std::optional<MCPEndpointSpec> mcp;
  std::optional<TextMap> annotations;

  struct Changes {
    std::optional<std::string> path;
    std::optional<TandrelEndpointSpec> tandrel;  // clears `mcp`
    std::optional<MCPEndpointSpec> mcp;          // clears `tandrel`
  };
  // Given values replace members; giving one endpoint kind clears the other
  // (giving both leaves neither); annotations are carried over.
  [[nodiscard]] EndpointSpec copyWith(const Changes& changes) const;

  [[nodiscard]] static EndpointSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const EndpointSpec&) const = default;
};

// One port. Written: "num" (always), then "host_port", "type" when set,
// "endpoints" when not empty, "liveness", "published", "public" and
// "annotations" (also when empty) when set.
struct PortSpec {
  PortNum num;  // any port when missing
  std::optional<std::int64_t> hostPort;  // key "host_port"
  std::optional<std::string> type;       // the protocol, e.g. "http"
  std::vector<EndpointSpec> endpoints;
  std::optional<std::string> liveness;
  std::optional<bool> published;
  std::optional<bool> public_;  // key "public"
  std::optional<TextMap> annotations;

  struct Changes {
    std::optional<PortNum> num;
    std::optional<std::string> type;
    std::optional<std::vector<EndpointSpec>> endpoints;
    std::optional<std::string> liveness;
  };
  // Given values replace members; the others (host port, flags, annotations
  // included) are carried over.
  [[nodiscard]] PortSpec copyWith(const Changes& changes) const;

  [[nodiscard]] static PortSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const PortSpec&) const = default;
};

// The root of the document. Version and kind are always v1 and "Service";
// "version" and "kind" are read as optional texts and otherwise ignored.
// Written: "version", "kind", "id" when set, "metadata", "container" and
// "external" when set, "ports" and "agents" when not empty.
struct ServiceSpec {
  enum class Version { v1 };
  enum class Kind { service };

  static constexpr Version version = Version::v1;
  ServiceMetadata metadata;
  static constexpr Kind kind = Kind::service;
  std::optional<std::string> id;  // the account server's id; none for a new service
  std::vector<PortSpec> ports;
  std::optional<ContainerSpec> container;
  std::vector<AgentSpec> agents;
  std::optional<ExternalServiceSpec> external;

  struct Changes {
    std::optional<ServiceMetadata> metadata;
    std::optional<std::vector<PortSpec>> ports;
    std::optional<ContainerSpec> container;       // clears `external`
    std::optional<ExternalServiceSpec> external;  // clears `container`
  };
  // Given values replace members; giving a container switches the service to
  // it (clearing the external part) and vice versa; giving both leaves
  // neither. The id and the agents are carried over.
  [[nodiscard]] ServiceSpec copyWith(const Changes& changes) const;

  [[nodiscard]] static ServiceSpec fromJson(const Json& object);
  // Reads YAML text holding exactly one document: YAML errors (a syntax error,
  // "Only expected one document.") pass through as YamlException, and so do
  // values JSON cannot carry ("Mapping key cannot be converted to JSON." for
  // any key that is not text, non-finite numbers); a document that is not a
  // mapping (an empty text included) fails with TypeError; then fromJson.
  [[nodiscard]] static ServiceSpec fromYaml(std::string_view text);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ServiceSpec&) const = default;
};

}  // namespace tandrel
