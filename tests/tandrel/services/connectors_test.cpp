// Connectors from service specifications, their server addresses and
// references, and asking the room whether they are authorised; and where a
// bearer credential may travel.

#include "support/room_client_fixture.h"

#include "support/peers/test_secrets_toolkit.h"
#include "tandrel/common/token_transport.h"
#include "tandrel/room/participant.h"
#include "tandrel/services/connectors.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

ServiceSpec service(const char* text) { return ServiceSpec::fromJson(Json::parse(text)); }

// The label is fixed to "tools" and no approval rule is set, so the JSON expected by the tests
// below varies only with the address, headers and connector id passed in.
MCPServer serverWith(std::optional<std::string> url, std::vector<MCPHeader> headers = {},
                     std::optional<std::string> connectorId = std::nullopt) {
  // An empty header list is stored as no headers at all, which keeps the headers key out of the
  // server's JSON.
  return MCPServer{.serverLabel = "tools",
                   .serverUrl = std::move(url),
                   .headers = headers.empty() ? std::nullopt : std::optional(std::move(headers)),
                   .requireApproval = std::nullopt,
                   .openaiConnectorId = std::move(connectorId)};
}

// Sets just the client id and authorization endpoint. Requests that carry this configuration are
// expected to hold these two keys and no others under "oauth".
OAuthClientConfig oauthConfig() {
  OAuthClientConfig oauth;
  oauth.clientId = "client-1";
  oauth.authorizationEndpoint = "https://auth.example/authorize";
  return oauth;
}

// Reduces connectors to their names in list order, so one comparison covers both which connectors
// were made and how they are sorted.
std::vector<std::string> namesOf(const std::vector<Connector>& connectors) {
  std::vector<std::string> names;
  for (const auto& connector : connectors) names.push_back(connector.name());
  return names;
}

TEST(Connectors, ServicesAreFilteredByAgentAndListedInPortAndEndpointOrder) {
  // The first service carries an agent filter and the second has none. Among the second one's
  // endpoints, "/agent" has no mcp part and must yield no connector, although it stands between
  // two that do.
  const std::vector<ServiceSpec> services{
      service(R"({"metadata": {"name": "only-alice", "annotations": {"tandrel.agent.filter": "alice"}},
                  "ports": [{"num": 1, "endpoints": [{"path": "/a", "mcp": {"label": "alice-tools"}}]}]})"),
      service(R"({"metadata": {"name": "everyone"}, "ports": [
                  {"num": 2, "endpoints": [{"path": "/1", "mcp": {"label": "one"}},
                                           {"path": "/agent", "tandrel": {"identity": "bot"}},
                                           {"path": "/2", "mcp": {"label": "two"}}]},
                  {"num": 3, "endpoints": [{"path": "/3", "mcp": {"label": "three"}},
                                           {"path": "/4", "mcp": {"label": "four"}}]}]})"),
  };
  EXPECT_EQ(namesOf(mcpConnectorsFromRoomServices("alice", services)),
            (std::vector<std::string>{"alice-tools", "one", "two", "three", "four"}));
  // The filter compares names exactly: "Alice" does not match "alice", so the filtered service
  // drops out.
  EXPECT_EQ(namesOf(mcpConnectorsFromRoomServices("Alice", services)),
            (std::vector<std::string>{"one", "two", "three", "four"}));
  // With no agent name a filtered service is left out too, while one without a filter is still
  // listed.
  EXPECT_EQ(namesOf(mcpConnectorsFromRoomServices(std::nullopt, services)),
            (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST(Connectors, ServersCarryTheEndpointsSettings) {
  // The first endpoint sets every option the test looks at, and its path lacks the leading slash.
  // The second has an empty header map, to show that this counts as no headers.
  const auto connectors = mcpConnectorsFromRoomServices(
      std::nullopt, {service(R"({"metadata": {"name": "s"}, "ports": [{"num": 8080, "endpoints": [
          {"path": "mcp", "mcp": {"label": "tools", "headers": {"X-A": "1", "Tandrel-OAuth-Client-Secret-Id": "cs"},
                                  "require_approval": "never", "openai_connector_id": "oc",
                                  "oauth": {"client_id": "c", "client_secret": "hidden"}}},
          {"path": "/plain", "mcp": {"label": "plain", "headers": {}}}]}]})")});
  // The checks below index both connectors, so a wrong count must end the test here.
  ASSERT_EQ(connectors.size(), 2u);
  // The header map turns into a list of name and value pairs in the order written. The OAuth
  // settings, client secret included, are absent from the server's JSON and are reached through
  // the connector instead.
  EXPECT_EQ(json::dump(connectors[0].server().toJson()),
            R"({"server_label":"tools","server_url":"http://localhost:8080/mcp",)"
            R"("headers":[{"name":"X-A","value":"1"},{"name":"Tandrel-OAuth-Client-Secret-Id","value":"cs"}],)"
            R"("require_approval":"never","openai_connector_id":"oc"})");
  ASSERT_TRUE(connectors[0].oauth());
  EXPECT_EQ(connectors[0].oauth()->clientId, "c");
  // An empty header map gives no headers.
  EXPECT_EQ(json::dump(connectors[1].server().toJson()),
            R"({"server_label":"plain","server_url":"http://localhost:8080/plain"})");
  // A missing address is written as null, whereas missing headers, approval and connector id leave
  // their keys out.
  EXPECT_EQ(json::dump(serverWith(std::nullopt).toJson()), R"({"server_label":"tools","server_url":null})");
}

// A room service is reached on localhost over plain http. Its host_port wins over num, so 8080
// with host_port 9000 gives port 9000. The port is left out when it is "*" or the scheme's default
// of 80. A path without a leading slash gains one, and a space in it is percent-encoded.
TEST(Connectors, ServerAddresses) {
  struct Case {
    const char* external;  // the service's "external" object, or nullptr for a room service
    const char* port;      // the port object, without endpoints
    const char* path;
    // Empty when no address can be formed, as for an external URL that is blank, null, without a
    // host or not parseable.
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {nullptr, R"({"num": 8080})", "mcp", "http://localhost:8080/mcp"},
      {nullptr, R"({"num": 8080, "host_port": 9000})", "/mcp", "http://localhost:9000/mcp"},
      {nullptr, R"({"num": "*"})", "/mcp", "http://localhost/mcp"},
      {nullptr, R"({"num": 80})", "/mcp", "http://localhost/mcp"},
      {nullptr, R"({"num": 8080})", "/a b", "http://localhost:8080/a%20b"},
      {R"({"url": "mcp.example.com/base"})", R"({"num": "*"})", "/mcp", "https://mcp.example.com/base/mcp"},
      {R"({"url": "https://h/"})", R"({"num": "*"})", "mcp", "https://h/mcp"},
      {R"({"url": "https://h"})", R"({"num": "*"})", "/mcp", "https://h/mcp"},
      {R"({"url": "https://h/base/"})", R"({"num": "*"})", "/mcp", "https://h/base/mcp"},
      {R"({"url": "https://h:8443/x?q=1#f"})", R"({"num": 9443})", "/mcp", "https://h:9443/x/mcp?q=1#f"},
      {R"({"url": "https://h:8443/x"})", R"({"num": "*"})", "/mcp", "https://h:8443/x/mcp"},
      {R"({"url": "https://h:443/x"})", R"({"num": "*"})", "/mcp", "https://h/x/mcp"},
      {R"({"url": "https://h:8443/x"})", R"({"num": "*", "host_port": 7})", "/mcp", "https://h:7/x/mcp"},
      {R"({"url": "http://[::1]:5000/"})", R"({"num": 7000})", "/mcp", "http://[::1]:7000/mcp"},
      {R"({"url": "https://u:p@h/x"})", R"({"num": 1})", "/mcp", "https://u:p@h:1/x/mcp"},
      {R"({"url": ""})", R"({"num": 1})", "/mcp", std::nullopt},
      {R"({"url": null})", R"({"num": 1})", "/mcp", std::nullopt},
      {R"({"url": "mailto:someone"})", R"({"num": 1})", "/mcp", std::nullopt},
      {R"({"url": "https://exa mple.com"})", R"({"num": 1})", "/mcp", std::nullopt},
  };
  for (const auto& c : cases) {
    Json spec = Json::parse(R"({"metadata": {"name": "s"}})");
    // Leaving the key out altogether is what makes this a room service. An external object whose
    // url is null is a different case and has its own row.
    if (c.external) spec["external"] = Json::parse(c.external);
    Json port = Json::parse(c.port);
    // The table's port objects come without endpoints, so one is added here with the row's path
    // and a minimal mcp part.
    port["endpoints"] = Json::array({Json{{"path", c.path}, {"mcp", {{"label", "m"}}}}});
    spec["ports"] = Json::array({port});
    const auto parsed = ServiceSpec::fromJson(spec);
    const auto& portSpec = parsed.ports[0];
    // Both sides are optional, so a row without an address is compared directly, with no separate
    // branch.
    EXPECT_EQ(roomServiceMcpServerUrl(portSpec.endpoints[0], portSpec, parsed), c.url)
        << (c.external ? c.external : "room service") << " " << c.port << " " << c.path;
  }
  // An address that cannot be formed still lists the connector.
  const auto listed = mcpConnectorsFromRoomServices(
      std::nullopt, {service(R"({"metadata": {"name": "s"}, "external": {"url": ""},
                                "ports": [{"num": 1, "endpoints": [{"path": "/m", "mcp": {"label": "m"}}]}]})")});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(json::dump(listed[0].server().toJson()), R"({"server_label":"m","server_url":null})");
}

TEST(Connectors, ClientSecretIdsAndReferences) {
  // The header name is matched with its exact capitals, so the lower-case spelling yields no id.
  EXPECT_EQ(Connector::oauthClientSecretIdFromHeaders(serverWith("u", {{"tandrel-oauth-client-secret-id", "x"}})),
            std::nullopt);
  // A blank value is passed over rather than ending the search, and the value found is trimmed: "
  // " is skipped and " id-2 " gives "id-2".
  EXPECT_EQ(Connector::oauthClientSecretIdFromHeaders(
                serverWith("u", {{"Tandrel-OAuth-Client-Secret-Id", "  "}, {"Tandrel-OAuth-Client-Secret-Id", " id-2 "}})),
            "id-2");

  struct Case {
    bool oauth;
    MCPServer server;
    const char* ref;  // JSON, or nullptr for none
  };
  // An address alone makes a reference only when OAuth is configured, and it is trimmed first, so
  // one made of spaces counts as absent. A connector id or a client secret id is enough without
  // OAuth. Once there is such an id, a usable address is included beside it, and a blank one is
  // dropped.
  const Case cases[] = {
      {false, serverWith("https://h/mcp"), nullptr},
      {true, serverWith(std::nullopt), nullptr},
      {true, serverWith("   "), nullptr},
      {true, serverWith(" https://h/mcp "), R"({"server_url":"https://h/mcp"})"},
      {false, serverWith(std::nullopt, {}, "oc"), R"({"openai_connector_id":"oc"})"},
      {false, serverWith("https://h/mcp", {{"Tandrel-OAuth-Client-Secret-Id", "cs"}}),
       R"({"server_url":"https://h/mcp","client_secret_id":"cs"})"},
      {false, serverWith(" ", {{"Tandrel-OAuth-Client-Secret-Id", "cs"}}), R"({"client_secret_id":"cs"})"},
  };
  for (const auto& c : cases) {
    const auto ref = Connector::buildConnectorRef(c.oauth ? std::optional(oauthConfig()) : std::nullopt, c.server);
    EXPECT_EQ(ref ? json::dump(ref->toJson()) : std::string("none"), c.ref ? c.ref : "none")
        << json::dump(c.server.toJson());
  }
}

// Adds a secrets toolkit to the room fixture, so that tests can set the answer to each token
// request and read back what the connector sent. Tests that expect no request look at the host's
// calls instead.
class ConnectorsInARoom : public RoomClientFixture {
protected:
  // Gives the JSON input of the latest call to a tool, or JSON null if it has not been called,
  // since taking the last element of an empty list would be undefined.
  Json lastInput(const std::string& tool) const {
    const auto calls = secrets.callsOf(tool);
    return calls.empty() ? Json(nullptr) : contentAs<JsonContent>(calls.back()->input())->json();
  }

  TestSecretsToolkit secrets{host};
};

TEST_F(ConnectorsInARoom, AConnectorWithoutAuthorisationIsConnectedWithoutAsking) {
  auto& room = startClient();
  // With neither OAuth nor any id this server gives no connector reference, as in the first row of
  // the reference table, so there is nothing to ask the room about.
  const Connector open("open", std::nullopt, serverWith("https://h/mcp"));
  EXPECT_TRUE(waitFor(open.isConnected(room.secrets(), "Agent")));
  auto agent = std::make_shared<RemoteParticipant>(room, "agent-1", "agent", Json{{"name", "Agent"}});
  // Success without a token: the empty result means that none was needed, and the next check shows
  // that the room was not called.
  EXPECT_EQ(waitFor(open.authenticate(room.secrets(), *agent, "https://app/oauth2/callback")), std::nullopt);
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(ConnectorsInARoom, AsksTheRoomForOfflineTokens) {
  auto& room = startClient();
  // Without an address there is no reference either, so the request below carries a null connector
  // and relies on the OAuth configuration alone.
  const Connector connector("tools", oauthConfig(), serverWith(std::nullopt));
  secrets.answers["get_offline_oauth_token"] = std::make_shared<JsonContent>(Json{{"access_token", "t"}});
  EXPECT_TRUE(waitFor(connector.isConnected(room.secrets(), "Agent")));
  EXPECT_EQ(json::dump(lastInput("get_offline_oauth_token")),
            R"({"connector":null,"oauth":{"client_id":"client-1","authorization_endpoint":"https://auth.example/authorize"},)"
            R"("delegated_by":null,"delegated_to":"Agent"})");
  // An answer without an access token means not connected, which is a normal result and not an
  // error.
  secrets.answers["get_offline_oauth_token"] = std::make_shared<JsonContent>(Json::object());
  EXPECT_FALSE(waitFor(connector.isConnected(room.secrets(), std::nullopt)));
  EXPECT_EQ(lastInput("get_offline_oauth_token")["delegated_to"], Json(nullptr));
  // An error from the room is passed on to the caller instead of being read as not connected.
  secrets.answers["get_offline_oauth_token"] = std::make_shared<ErrorContent>("secrets unavailable");
  EXPECT_EQ(roomErrorOf(connector.isConnected(room.secrets(), "Agent")).message(), "secrets unavailable");
}

TEST_F(ConnectorsInARoom, AuthorisesForTheAgentOnBehalfOfTheLocalParticipant) {
  auto& room = startClient();
  // Has both an address and a connector id, so the request is expected to name the two together.
  const Connector connector("tools", oauthConfig(), serverWith("http://localhost:8080/mcp", {}, "oc"));
  secrets.answers["request_oauth_token"] = std::make_shared<JsonContent>(Json{{"access_token", "fresh"}});
  auto agent = std::make_shared<RemoteParticipant>(room, "agent-1", "agent", Json{{"name", "Agent"}});
  EXPECT_EQ(waitFor(connector.authenticate(room.secrets(), *agent, "https://app/oauth2/callback")), "fresh");
  // The agent is delegated to by its name attribute, "Agent", not by its id "agent-1". The
  // participant_id in the request is a separate field and does not refer to the agent.
  EXPECT_EQ(json::dump(lastInput("request_oauth_token")),
            R"({"connector":{"openai_connector_id":"oc","server_url":"http://localhost:8080/mcp"},)"
            R"("oauth":{"client_id":"client-1","authorization_endpoint":"https://auth.example/authorize"},)"
            R"("redirect_uri":"https://app/oauth2/callback","timeout":300,"participant_id":"participant-1",)"
            R"("delegate_to":"Agent"})");

  // A participant without a name delegates to nobody in particular.
  auto unnamed = std::make_shared<RemoteParticipant>(room, "agent-2", "agent", Json::object());
  (void)waitFor(connector.authenticate(room.secrets(), *unnamed, "https://app/oauth2/callback"));
  EXPECT_EQ(lastInput("request_oauth_token")["delegate_to"], Json(nullptr));
}

TEST_F(ConnectorsInARoom, AuthorisingNeedsTheLocalParticipant) {
  auto& room = makeClient();  // never started: no local participant
  const Connector connector("tools", oauthConfig(), serverWith("https://h/mcp"));
  auto agent = std::make_shared<RemoteParticipant>(room, "agent-1", "agent", Json::object());
  // The call itself returns normally and the failure arrives through the result, so the test has
  // to wait for completion before it reads the error.
  const auto result = connector.authenticate(room.secrets(), *agent, "https://app/oauth2/callback");
  ASSERT_TRUE(pumpUntil([&] { return result.isDone(); }));
  EXPECT_TRUE(errorAs<StateError>(result.error()));
}

TEST_F(ConnectorsInARoom, NoTokenIsObtainedForAServerReachedInTheClear) {
  auto& room = startClient();
  auto agent = std::make_shared<RemoteParticipant>(room, "agent-1", "agent", Json{{"name", "Agent"}});
  const Connector clear("tools", oauthConfig(), serverWith("http://mcp.example.com/x"));
  // The message gives scheme and host but not the path "/x" of the server's address.
  const char* refusal =
      "refusing to send an OAuth token for the MCP server 'tools' to http://mcp.example.com: plain http: is only "
      "used for loopback hosts; use https:";
  EXPECT_EQ(errorOf(clear.isConnected(room.secrets(), "Agent")), refusal);
  EXPECT_EQ(errorOf(clear.authenticate(room.secrets(), *agent, "https://app/oauth2/callback")), refusal);
  // Both operations are refused before the room is asked, so no token is requested that could not
  // be sent on.
  EXPECT_TRUE(host.calls().empty());

  // An answer without a token makes each connector below report not connected. That still proves
  // that the address was accepted, because the room had to be asked first.
  secrets.answers["get_offline_oauth_token"] = std::make_shared<JsonContent>(Json::object());
  for (const char* url : {"http://127.0.0.1:9000/mcp", "http://[::1]/mcp", "https://mcp.example.com/x"}) {
    const Connector allowed("tools", oauthConfig(), serverWith(url));
    EXPECT_FALSE(waitFor(allowed.isConnected(room.secrets(), "Agent"))) << url;
  }
  // One request for each of the three addresses: two loopback ones over plain http and a remote
  // one over https.
  EXPECT_EQ(secrets.callsOf("get_offline_oauth_token").size(), 3u);
}

TEST(TokenTransport, PlainAddressesAreRefusedUnlessLoopback) {
  // Letter case does not matter, names under .localhost count, and so do 127 addresses other than
  // 127.0.0.1. The IPv6 address is given without the brackets it has inside a URL.
  for (const char* host : {"localhost", "LocalHost", "app.localhost", "127.0.0.1", "127.1.2.3", "::1"}) {
    EXPECT_TRUE(isLoopbackHost(QString::fromLatin1(host))) << host;
  }
  for (const char* host : {"localhost.example.com", "example.com", "10.0.0.1", "0.0.0.0", "::", ""}) {
    EXPECT_FALSE(isLoopbackHost(QString::fromLatin1(host))) << host;
  }
  // Either condition suffices: an encrypted scheme to any host, or a plain one to a loopback host.
  for (const char* url : {"wss://example.com/rooms/a", "https://example.com", "ws://127.0.0.1:8080/rooms/a",
                          "ws://localhost/rooms/a", "http://[::1]:3000/"}) {
    EXPECT_NO_THROW(requireSecureTokenTransport(QUrl(QString::fromLatin1(url)), "the token")) << url;
  }
  try {
    // The address carries a user, a port, a path and a query so that the expected text can show
    // that none of them reaches the message.
    requireSecureTokenTransport(QUrl("ws://user@example.com:81/rooms/a?x=1"), "the participant token");
    ADD_FAILURE() << "not refused";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(),
                 "refusing to send the participant token to ws://example.com: plain ws: is only used for loopback "
                 "hosts; use wss:");
    EXPECT_EQ(e.name(), "url");
  }
}

// A room reached over plain ws: to another host is refused before any
// connection is opened, so the participant token never leaves.
TEST(TokenTransport, ARoomOverPlainWebSocketToAnotherHostIsRefused) {
  // Creating the factory outside the try block shows that it accepts the address. The refusal
  // comes when the room client is built from it.
  auto factory = WebSocketClientProtocol::createFactory(QUrl("ws://rooms.example.com/rooms/a"), "participant-jwt");
  try {
    RoomClient room(factory);
    ADD_FAILURE() << "not refused";
  } catch (const ArgumentError& e) {
    // Error texts may end up in logs, so the token's value must not be part of this one.
    EXPECT_EQ(std::string(e.what()).find("participant-jwt"), std::string::npos);
    EXPECT_STREQ(e.what(),
                 "refusing to send the participant token to ws://rooms.example.com: plain ws: is only used for "
                 "loopback hosts; use wss:");
  }
  EXPECT_NO_THROW((void)WebSocketClientProtocol(QUrl("wss://rooms.example.com/rooms/a"), "participant-jwt"));
}

}  // namespace
}  // namespace tandrel::testing
