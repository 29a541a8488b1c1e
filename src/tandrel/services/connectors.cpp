/*
 * Turns the MCP endpoints of a room's services into connectors and obtains OAuth tokens for them.
 * Building walks services, ports and endpoints, works out each server's address and copies its
 * headers. A connector's token calls then derive a reference from the server record, stop early
 * when there is nothing to authorise, check the server address and only then ask the secrets
 * client. The address check has to stay ahead of the token request in both calls.
 */
#include "tandrel/services/connectors.h"

#include "core/text_codec.h"
#include "tandrel/common/token_transport.h"
#include "tandrel/room/participant.h"
#include "tandrel/room/room_connection.h"

#include <QString>
#include <QUrl>

#include <utility>

namespace tandrel {

namespace {

constexpr const char* kAgentFilterAnnotation = "tandrel.agent.filter";
constexpr const char* kClientSecretIdHeader = "Tandrel-OAuth-Client-Secret-Id";

std::string trimmed(const std::string& text) { return toQString(text).trimmed().toStdString(); }

// The path as URI text: characters a path cannot hold are percent-encoded,
// escapes already there are kept.
std::string encodedPath(const std::string& path) {
  QUrl url;
  // Tolerant mode keeps existing escapes: "/a%20b" stays as it is, where setPath's default mode
  // would take the percent sign literally and give "/a%2520b".
  url.setPath(toQString(path), QUrl::TolerantMode);
  return url.path(QUrl::FullyEncoded).toStdString();
}

std::optional<std::int64_t> defaultPort(const QString& scheme) {
  if (scheme == QLatin1String("http")) return 80;
  if (scheme == QLatin1String("https")) return 443;
  return std::nullopt;
}

std::optional<QUrl> parseUri(const std::string& text) {
  // Strict mode rejects malformed text instead of repairing it, and empty text is invalid too.
  // Text without a scheme can still be valid, as a relative reference.
  QUrl url(toQString(text), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

// scheme://[userinfo@]host[:port]path[?query][#fragment]
std::string uriText(const QUrl& url, std::optional<std::int64_t> port, const std::string& path) {
  // The text is put together by hand so that the caller decides the port and path; those in `url`
  // are ignored, while its user info, query and fragment are kept.
  std::string text = url.scheme().toStdString() + "://";
  const QString userInfo = url.userInfo(QUrl::FullyEncoded);
  if (!userInfo.isEmpty()) text += userInfo.toStdString() + "@";
  const QString host = url.host(QUrl::FullyEncoded);
  // QUrl gives an IPv6 host without brackets, so they are put back: "::1" becomes "[::1]".
  // Otherwise its colons would run into the port.
  text += host.contains(QLatin1Char(':')) ? "[" + host.toStdString() + "]" : host.toStdString();
  if (port) text += ":" + std::to_string(*port);
  text += path;
  if (url.hasQuery()) text += "?" + url.query(QUrl::FullyEncoded).toStdString();
  if (url.hasFragment()) text += "#" + url.fragment(QUrl::FullyEncoded).toStdString();
  return text;
}

}  // namespace

Json MCPHeader::toJson() const { return RecordWriter().always("name", name).always("value", value).take(); }

Json MCPServer::toJson() const {
  return RecordWriter()
      .always("server_label", serverLabel)
      .always("server_url", serverUrl)
      .whenSet("headers", headers)
      .whenSet("require_approval", requireApproval)
      .whenSet("openai_connector_id", openaiConnectorId)
      .take();
}

Connector::Connector(std::string name, std::optional<OAuthClientConfig> oauth, MCPServer server)
    : name_(std::move(name)), oauth_(std::move(oauth)), server_(std::move(server)) {}

std::optional<std::string> Connector::oauthClientSecretIdFromHeaders(const MCPServer& server) {
  if (!server.headers) return std::nullopt;
  for (const auto& header : *server.headers) {
    // Only a header of exactly this name counts. A blank value does not end the search, so a later
    // header of the same name can still supply the id.
    if (header.name != kClientSecretIdHeader) continue;
    std::string value = trimmed(header.value);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

std::optional<ConnectorRef> Connector::buildConnectorRef(const std::optional<OAuthClientConfig>& oauth,
                                                         const MCPServer& server) {
  const auto secretId = oauthClientSecretIdFromHeaders(server);
  const std::string address = server.serverUrl ? trimmed(*server.serverUrl) : std::string();
  const bool usableAddress = !address.empty();
  const auto& connectorId = server.openaiConnectorId;
  // An address alone needs no authorisation, so it gives no reference.
  if (!oauth && !connectorId && !secretId) return std::nullopt;
  // Here only the OAuth configuration is set and there is no address to tie it to. An address of
  // blanks counts as none, because it was trimmed above.
  if (!connectorId && !secretId && !usableAddress) return std::nullopt;
  return ConnectorRef{.openaiConnectorId = connectorId,
                      .serverUrl = usableAddress ? std::optional<std::string>(address) : std::nullopt,
                      .clientSecretId = secretId};
}

void Connector::requireSecureServerAddress() const {
  if (!server_.serverUrl) return;
  const std::string address = trimmed(*server_.serverUrl);
  // With no address, or a blank one, there is no transport to check.
  if (address.empty()) return;
  requireSecureTokenTransport(QUrl(toQString(address)),
                              "an OAuth token for the MCP server '" + server_.serverLabel + "'");
}

async::Task<bool> Connector::isConnected(SecretsClient& secrets, std::optional<std::string> delegatedTo) const {
  auto ref = connectorRef();
  // Nothing to authorise counts as connected. An OAuth configuration without a reference still
  // goes on to the token lookup, with `ref` empty. The coroutine uses this connector and `secrets`
  // by reference, so both must outlive the task.
  if (!ref && !oauth_) co_return true;
  requireSecureServerAddress();
  const auto token = co_await secrets.getOfflineOAuthToken(std::move(ref), oauth_, std::move(delegatedTo));
  co_return token.has_value();
}

async::Task<std::optional<std::string>> Connector::authenticate(SecretsClient& secrets,
                                                                const RemoteParticipant& delegateTo,
                                                                std::string redirectUri) const {
  auto ref = connectorRef();
  if (!ref && !oauth_) co_return std::nullopt;
  const auto& local = secrets.room().localParticipant();
  // The request carries the local participant's id, so it cannot be made before the room has one.
  if (!local) throw StateError("cannot authorise a connector: the room has no local participant");
  requireSecureServerAddress();
  std::optional<std::string> name;
  // The name is optional: a missing or non-string attribute leaves it unset and does not fail the
  // request.
  if (auto value = delegateTo.getAttribute("name"); value && value->is_string()) name = value->get<std::string>();
  co_return co_await secrets.requestOAuthToken(std::move(ref), oauth_, std::move(redirectUri), local->id(),
                                               std::move(name));
}

std::optional<std::vector<MCPHeader>> headersFromEndpointSpec(const std::optional<TextMap>& headers) {
  // An empty map is treated like an absent one, so that MCPServer::toJson leaves "headers" out
  // instead of writing an empty list.
  if (!headers || headers->empty()) return std::nullopt;
  std::vector<MCPHeader> out;
  out.reserve(headers->size());
  for (const auto& [name, value] : *headers) out.push_back({name, value});
  return out;
}

std::optional<std::string> roomServiceMcpServerUrl(const EndpointSpec& endpoint, const PortSpec& port,
                                                   const ServiceSpec& service) {
  std::string path = endpoint.path;
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  path = encodedPath(path);
  // The host port takes precedence over the port's own number, and there may be neither.
  const std::optional<std::int64_t> portNumber = port.hostPort ? port.hostPort : port.num.number();

  if (!service.external) {
    std::string text = "http://localhost";
    if (portNumber && *portNumber != 80) text += ":" + std::to_string(*portNumber);
    return text + path;
  }

  const auto& url = service.external->url;
  if (!url || url->empty()) return std::nullopt;
  auto uri = parseUri(*url);
  if (!uri) return std::nullopt;
  if (uri->scheme().isEmpty()) {
    uri = parseUri("https://" + *url);
    if (!uri) return std::nullopt;
  }
  if (uri->host().isEmpty()) return std::nullopt;

  std::string base = uri->path(QUrl::FullyEncoded).toStdString();
  // Dropping one trailing slash avoids a double one at the join: "/api/" and "/mcp" give
  // "/api/mcp". A base of "/" becomes empty and leaves the path alone.
  if (base.ends_with('/')) base.pop_back();
  const std::string combined = base.empty() || base == "/" ? path : base + path;

  if (portNumber) return uriText(*uri, portNumber, combined);
  std::optional<std::int64_t> ownPort;
  // QUrl reports -1 for no port. An https URL keeps 8443 but loses 443, and a scheme without a
  // known default keeps any explicit port.
  if (uri->port() >= 0 && defaultPort(uri->scheme()) != uri->port()) ownPort = uri->port();
  return uriText(*uri, ownPort, combined);
}

std::vector<Connector> mcpConnectorsFromRoomServices(const std::optional<std::string>& agentName,
                                                     const std::vector<ServiceSpec>& services) {
  std::vector<Connector> connectors;
  for (const auto& service : services) {
    // A service with this annotation is kept only for the agent it names, and is skipped when no
    // agent name is given. Services without it apply to every agent.
    if (const auto* filter = service.metadata.annotations.find(kAgentFilterAnnotation)) {
      if (!agentName || *agentName != *filter) continue;
    }
    for (const auto& port : service.ports) {
      for (const auto& endpoint : port.endpoints) {
        if (!endpoint.mcp) continue;
        const auto& mcp = *endpoint.mcp;
        // The address can be empty when an external service has no usable URL; the connector is
        // still added. The label serves as both the server's label and the connector's name.
        MCPServer server{.serverLabel = mcp.label,
                         .serverUrl = roomServiceMcpServerUrl(endpoint, port, service),
                         .headers = headersFromEndpointSpec(mcp.headers),
                         .requireApproval = mcp.requireApproval,
                         .openaiConnectorId = mcp.openaiConnectorId};
        connectors.emplace_back(mcp.label, mcp.oauth, std::move(server));
      }
    }
  }
  return connectors;
}

}  // namespace tandrel
