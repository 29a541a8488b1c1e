/*
 * Tests what happens when an authorization server sends the user back to the app: the callback
 * address is checked, and its code goes either to a waiting agent flow or to a room. The first
 * fixture needs no servers, because takeOAuthCallback() and buildOAuthCallbackPage() work on
 * process-wide registries of pending states and waiters. The second runs the response page against
 * an account server, a room server and toolkits in the test; the page asks for a connection, joins
 * the room and hands over the code through the secrets toolkit. A state has to be registered as
 * pending before its callback is taken, and taking it uses it up.
 */
#include "tandrel_studio/rooms/tools/oauth_response_page.h"

#include "components/ui/page_views.h"
#include "session/connectors/connector_authorization.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_secrets_toolkit.h"
#include "support/peers/test_sync_toolkit.h"
#include "tandrel/documents/document_test_schema.h"
#include "tandrel_studio/rooms/tools/room_requests.h"
#include "tandrel_studio/rooms/tools/tool_dialog_fixture.h"

namespace tandrel::studio {
namespace {

using testing::HttpAnswer;
using testing::pumpUntil;

// A nullopt leaves its parameter out of the address entirely, which is different from sending it
// empty.
QUrl callbackUri(const std::optional<std::string>& state, const std::optional<std::string>& code) {
  QUrl uri("tandrel-studio:///oauth2/callback");
  QStringList query;
  // The state is usually JSON, full of quotes, braces and colons, so it is percent-encoded before
  // it goes into the query. The "&" that joins the two parts then remains the only separator.
  if (state) query << "state=" + QUrl::toPercentEncoding(QString::fromStdString(*state));
  if (code) query << "code=" + QUrl::toPercentEncoding(QString::fromStdString(*code));
  uri.setQuery(query.join('&'), QUrl::StrictMode);
  return uri;
}

// What the page shows as text, or "<other>".
QString shownText(QWidget* page) {
  // The page may be the text widget itself and not a container around one, so that is tried before
  // its descendants.
  if (auto* text = dynamic_cast<CenteredText*>(page)) return text->text();
  for (auto* text : findDescendants<CenteredText>(page)) {
    if (text->isVisible()) return text->text();
  }
  return "<other>";
}

class OAuthCallbackTest : public ::testing::Test {
protected:
  // The page goes first, so that anything its destruction queues is run by the drain and does not
  // leak into the next test. Deleting a null page does nothing.
  ~OAuthCallbackTest() override {
    delete page;
    async::drainMicrotasks();
  }
  QWidget* page = nullptr;
};

TEST_F(OAuthCallbackTest, OnlyAPendingStateIsTakenAndOnlyOnce) {
  const std::string pending = roomOAuthState("p1", "lab", "r1");
  // Carries the same project, room and request as the pending state and differs only in its nonce,
  // so matching ids alone must not be enough.
  const std::string forged = R"({"project_id":"p1","room_name":"lab","request_id":"r1","nonce":"guessed"})";
  PendingConnectorAuthorizations::instance().add(pending);
  const struct {
    const char* name;
    std::optional<std::string> state;
    std::optional<std::string> code;
    const char* shown;  // nullptr: taken
  } cases[] = {
      {"no code", pending, std::nullopt, "The authorization callback has no authorization code"},
      {"malformed", std::string("{\"project_id\":"), "c", "The authorization callback has an invalid state"},
      {"not an object", std::string("[1]"), "c", "The authorization callback has an invalid state"},
      {"no room or agent", std::string(R"({"project_id":"p","request_id":"r"})"), "c",
       "The authorization callback has an invalid state"},
      {"forged", forged, "c", "This authorization was not requested here, or it has already been completed"},
      {"pending", pending, "the-code", nullptr},
      {"reused", pending, "the-code", "This authorization was not requested here, or it has already been completed"},
  };
  // The order of the rows matters, as they share one pending state. "no code" presents it without
  // using it up, "pending" then takes it, and "reused" finds it gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto callback = takeOAuthCallback(callbackUri(c.state, c.code));
    if (c.shown) {
      ASSERT_TRUE(std::holds_alternative<QString>(callback));
      EXPECT_EQ(std::get<QString>(callback), c.shown);
      // Refused rows end here; only the "pending" row goes on to the checks of the parsed fields.
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<RoomOAuthCallback>(callback));
    const auto& room = std::get<RoomOAuthCallback>(callback);
    EXPECT_EQ(room.projectId, "p1");
    EXPECT_EQ(room.roomName, "lab");
    EXPECT_EQ(room.requestId, "r1");
    EXPECT_EQ(room.code, "the-code");
  }
}

TEST_F(OAuthCallbackTest, AnAgentsStateGoesToTheFlowWaitingForIt) {
  // An "agent_name" in place of the "room_name" sends the code to a waiter in this process instead
  // of to a room.
  Json members{{"project_id", "p1"}, {"agent_name", "helper"}, {"request_id", "r9"}};
  const std::string state = connectorAuthorizationState(members);
  PendingConnectorAuthorizations::instance().add(state);
  std::vector<std::string> delivered;
  // The waiter is keyed by the whole state string and has to be registered before the page is
  // built, since building the page is what delivers the code.
  OAuthCallbackWaiters::instance().wait(state, [&](const std::string& code) { delivered.push_back(code); });
  page = buildOAuthCallbackPage(nullptr, callbackUri(state, "agent-code"));
  EXPECT_EQ(shownText(page), "You are logged in, you can close this window");
  // No event loop has run since the page was built, so the delivery happens during the build.
  EXPECT_EQ(delivered, std::vector<std::string>{"agent-code"});
  // The same address again is the same page, not a second delivery.
  EXPECT_EQ(buildOAuthCallbackPage(page, callbackUri(state, "agent-code")), page);
  EXPECT_EQ(delivered.size(), 1u);
}

class OAuthResponsePageTest : public testing::RoomClientFixture {
protected:
  // The schema has to be in place before a test creates the page, which connects to the room by
  // itself.
  OAuthResponsePageTest() { sync.setDefaultSchema(testing::documentTestSchema().toJson()); }
  ~OAuthResponsePageTest() override {
    // Runs before the members are destroyed, so the page lets go of the room while the servers and
    // toolkits it uses still exist. The QPointer is null if a test never made a page.
    delete page.data();
    async::drainMicrotasks();
  }
  // Takes the environment's values and redirects just the two addresses: HTTP requests go to the
  // account server and room connections to the fixture's own server.
  TandrelConfig config() const {
    auto values = TandrelConfig::fromEnvironment().values();
    values.apiUrl = account.baseUrl().toStdString();
    values.websocketUrl = server.url("").toString().toStdString();
    return TandrelConfig(values);
  }

  testing::TestAccountServer account;
  testing::ScopedDocumentRuntime runtime;
  testing::TestSyncToolkit sync{host};
  testing::TestSecretsToolkit secrets{host};
  QPointer<OAuthResponsePage> page;
};

TEST_F(OAuthResponsePageTest, ConnectsToTheNamedRoomAndDeliversTheCode) {
  account.setResponder([](const testing::HttpRequest& request) -> std::optional<HttpAnswer> {
    // Only the POST to "/connect" gets this prepared answer; nullopt declines every other request.
    if (request.method != "POST" || !request.path().endsWith("/connect")) return std::nullopt;
    // The "room_url" names a host that does not exist for the test. The connection checked at the
    // end arrives at the fixture's server, so the address used is the one from config().
    return HttpAnswer::json(200, Json{{"jwt", "participant-token"},
                                      {"room_name", "lab/..?x"},
                                      {"project_id", "p1"},
                                      {"room_url", "ws://unused.example.test/"}});
  });
  page = new OAuthResponsePage(Tandrel(account.baseUrl().toStdString(), "access"), config(),
                               RoomOAuthCallback{"p1", "lab/..?x", "r1", "the-code"});
  page->resize(600, 400);
  page->show();
  EXPECT_TRUE(findDescendant<CenteredProgress>(page));
  // The code reaches the toolkit before the page has heard back, so its finished state is waited
  // for separately.
  ASSERT_TRUE(pumpUntil([&] { return secrets.callsOf("provide_oauth_authorization").size() == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return page->state().done; }));
  EXPECT_EQ(shownText(page), "You are logged in, you can close this window");
  const auto* answer = contentAs<JsonContent>(secrets.callsOf("provide_oauth_authorization")[0]->input());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json()["code"], "the-code");
  // The request id travels with the code, which ties the answer to the request it belongs to.
  EXPECT_EQ(answer->json()["request_id"], "r1");
  EXPECT_EQ(json::parse(account.lastRequest().body.toStdString())["client"], "tandrel.studio");
  // The room name stays one segment of the room's address.
  ASSERT_TRUE(server.waitForConnections(1));
  // In "lab/..?x" the slash becomes "%2F" and the question mark "%3F", so neither can start a new
  // segment or the query. The unencoded "?" at the end of the expected text is where the real
  // query begins.
  EXPECT_TRUE(server.connection(0)->handshake().target.startsWith("/rooms/lab%2F..%3Fx?"))
      << server.connection(0)->handshake().target.toStdString();
}

}  // namespace
}  // namespace tandrel::studio
