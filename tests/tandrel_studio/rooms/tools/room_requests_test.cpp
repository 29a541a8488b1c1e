/*
 * Checks how the app answers a room that asks for a secret or an OAuth authorization. A test
 * pushes a request over the client's connection, the handler opens a dialog over the window, and
 * the answer comes back as a call to the secrets toolkit, where the test reads it. For OAuth, a
 * fake browser stands between the dialog and the answer and waits until the test completes it.
 * Answers pile up within a test, so loops number their requests and wait until the answer count
 * equals the current number.
 */
#include "tandrel_studio/rooms/tools/room_requests.h"

#include "core/url_query.h"
#include "session/connectors/connector_authorization.h"
#include "session/tandrel_config.h"
#include "support/peers/test_secrets_toolkit.h"
#include "tandrel_studio/rooms/tools/room_tools.h"
#include "tandrel_studio/rooms/tools/tool_dialog_fixture.h"

#include <QLineEdit>

namespace tandrel::studio {
namespace {

using testing::HostedToolCallPtr;
using testing::pumpUntil;
using testing::TestSecretsToolkit;

// A browser that records what it was asked to open and comes back when told.
class RecordingBroker final : public WebAuthBroker {
public:
  // Returns a future that stays pending until the test completes `completer`, which leaves time to
  // inspect the state while the browser is supposedly open. Each call replaces the completer, so
  // only the latest request can be finished.
  async::Future<std::string> authenticate(const WebAuthenticationRequest& request) override {
    opened.push_back(request.url);
    completer = async::Completer<std::string>();
    return completer.future();
  }
  std::vector<QUrl> opened;
  async::Completer<std::string> completer;
};

// Keeps the environment's settings and overrides only the callback base, so the redirect address
// expected below does not depend on where the test runs.
TandrelConfig callbackConfig() {
  auto values = TandrelConfig::fromEnvironment().values();
  values.callbackBaseUri = QUrl("https://studio.example.test/app/");
  return TandrelConfig(values);
}

class RoomRequestsTest : public ToolDialogFixture {
protected:
  // The base constructor starts the client before the members below exist. The lambdas therefore
  // capture `this` and look up the handlers only when a request arrives; passing the handlers
  // themselves here would read unconstructed members.
  RoomRequestsTest()
      : ToolDialogFixture(RoomClient::Options{
            .oauthTokenRequestHandler = [this](const OAuthTokenRequest& r) { return oauthHandler(*client, r); },
            .reconnectTimeout = std::nullopt,
            .secretRequestHandler = [this](const SecretRequest& r) { return secretHandler(*client, r); },
        }) {}

  // The answers "provide_secret" got: the error header and the bytes.
  [[nodiscard]] std::vector<std::pair<Json, QByteArray>> secretAnswers() const {
    std::vector<std::pair<Json, QByteArray>> out;
    for (const auto& call : secrets.callsOf("provide_secret")) {
      // The error and request id travel in the call's headers, while the secret itself is the raw
      // tail of the arguments.
      out.emplace_back(call->arguments()["headers"], call->argumentsTail());
    }
    return out;
  }
  [[nodiscard]] std::vector<Json> oauthAnswers() const {
    std::vector<Json> out;
    for (const auto& call : secrets.callsOf("provide_oauth_authorization")) {
      const auto* json = contentAs<JsonContent>(call->input());
      // An answer that is not JSON is kept as a null value, so the number of entries still equals
      // the number of calls.
      out.push_back(json ? json->json() : Json());
    }
    return out;
  }
  void requestSecret(const std::string& id, const Json& request) {
    TestSecretsToolkit::pushSecretRequest(connection(0), id, request);
  }
  // Only the id and the authorization endpoint vary between tests; the token endpoint and client
  // id are fixed.
  void requestOAuth(const std::string& id, const std::string& endpoint) {
    TestSecretsToolkit::pushOAuthTokenRequest(
        connection(0), id,
        Json{{"authorization_endpoint", endpoint}, {"token_endpoint", "https://auth.example.test/token"},
             {"client_id", "c1"}});
  }
  // Searches only the topmost dialog, so wait for one to open before calling this.
  [[nodiscard]] QLineEdit* field(const char* name) const { return findDescendant<QLineEdit>(topDialog(), name); }

  ScopedAppConfig config{callbackConfig()};
  TestSecretsToolkit secrets{host};
  // Must be declared before `oauthHandler`, whose initializer is given this broker; members are
  // built in declaration order.
  RecordingBroker broker;
  RoomSecretRequestHandler secretHandler = roomSecretRequestHandler(&window);
  RoomOAuthTokenRequestHandler oauthHandler = roomOAuthTokenRequestHandler(&window, "p1", "lab", broker);
};

// A field left untouched is left out of the JSON rather than sent as an empty string: typing only
// "ada" sends a username and no password, and typing nothing sends an empty object, still without
// an error.
TEST_F(RoomRequestsTest, GitCredentialsHoldOnlyTheFieldsTyped) {
  const struct {
    const char* username;  // nullptr: not typed
    const char* password;
    Json sent;
  } cases[] = {
      {nullptr, nullptr, Json::object()},
      {"ada", nullptr, Json{{"username", "ada"}}},
      {"ada", "tok€n", Json{{"username", "ada"}, {"password", "tok€n"}}},
  };
  int id = 0;
  for (const auto& c : cases) {
    requestSecret("r" + std::to_string(++id),
                  Json{{"url", "https://git.example.test/org/repo.git"}, {"type", "git"}, {"delegate_to", "builder"}});
    ASSERT_TRUE(pumpUntil([&] { return topDialog() != nullptr; }));
    EXPECT_TRUE(showsText(topDialog(), "Secret requested"));
    EXPECT_TRUE(showsText(topDialog(), "An agent requested credentials for https://git.example.test/org/repo.git"));
    EXPECT_TRUE(showsText(topDialog(), "Host: git.example.test"));
    EXPECT_TRUE(showsText(topDialog(), "For participant: builder"));
    EXPECT_EQ(field("secretPassword")->echoMode(), QLineEdit::Password);
    if (c.username) testing::type(field("secretUsername"), c.username);
    if (c.password) testing::type(field("secretPassword"), QString::fromUtf8(c.password));
    press(topDialog(), "Provide");
    // Earlier answers stay in the list, so the third case waits for three and then reads the last.
    ASSERT_TRUE(pumpUntil([&] { return secretAnswers().size() == std::size_t(id); }));
    // The copy must outlive the references bound on the next line; binding to `back()` of a
    // temporary vector would leave them dangling.
    const auto answers = secretAnswers();
    const auto& [headers, bytes] = answers.back();
    EXPECT_EQ(headers["request_id"], "r" + std::to_string(id));
    EXPECT_TRUE(headers["error"].is_null());
    // Compares parsed JSON, so member order and spacing in the sent bytes do not matter.
    EXPECT_EQ(json::parse(bytes.toStdString()), c.sent);
  }
}

// Unlike git credentials, the value goes out as plain UTF-8 bytes without JSON around it: "s3cr€t"
// is six characters but eight bytes, as the euro sign takes three. Providing nothing sends empty
// bytes and no error, so only the error header tells an empty secret from a rejection.
TEST_F(RoomRequestsTest, OtherSecretsAreSentAsTypedAndCancelOrDismissalRejects) {
  const struct {
    const char* typed;     // nullptr: not typed
    const char* answer;    // "Provide", "Cancel" or nullptr for a click outside
    bool rejected;
    QByteArray bytes;
  } cases[] = {
      {nullptr, "Provide", false, QByteArray()},
      {"s3cr€t", "Provide", false, QByteArray("s3cr€t")},
      {"unused", "Cancel", true, QByteArray()},
      {nullptr, nullptr, true, QByteArray()},
  };
  int id = 0;
  for (const auto& c : cases) {
    requestSecret("s" + std::to_string(++id), Json{{"url", "OPENAI_KEY"}, {"type", "api-key"}});
    ASSERT_TRUE(pumpUntil([&] { return topDialog() != nullptr; }));
    EXPECT_TRUE(showsText(topDialog(), "An agent requested a secret value."));
    EXPECT_TRUE(showsText(topDialog(), "Key: OPENAI_KEY"));
    EXPECT_TRUE(showsText(topDialog(), "Type: api-key"));
    EXPECT_EQ(field("secretValue")->echoMode(), QLineEdit::Password);
    if (c.typed) testing::type(field("secretValue"), QString::fromUtf8(c.typed));
    if (c.answer) {
      press(topDialog(), c.answer);
    } else {
      // The point close to the window's corner lies outside the dialog, so the click dismisses it.
      testing::clickAt(testing::windowOf(&window), QPoint(5, 5));
    }
    ASSERT_TRUE(pumpUntil([&] { return secretAnswers().size() == std::size_t(id); }));
    const auto answers = secretAnswers();
    const auto& [headers, bytes] = answers.back();
    EXPECT_EQ(headers["request_id"], "s" + std::to_string(id));
    // Cancel and a click outside give the same "cancelled" error, and text typed before Cancel is
    // not sent.
    EXPECT_EQ(headers["error"], c.rejected ? Json("cancelled") : Json(nullptr));
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST_F(RoomRequestsTest, ARequestWhileThePageIsHiddenIsRejectedAtOnce) {
  // With the window hidden there is nowhere to ask the user, so both kinds of request are answered
  // without a dialog instead of leaving the agent waiting.
  window.hide();
  requestSecret("hidden", Json{{"url", "k"}, {"type", "git"}});
  requestOAuth("hidden-oauth", "https://auth.example.test/authorize");
  ASSERT_TRUE(pumpUntil([&] { return secretAnswers().size() == 1 && oauthAnswers().size() == 1; }));
  EXPECT_EQ(secretAnswers()[0].first["error"], "cancelled");
  EXPECT_EQ(oauthAnswers()[0]["request_id"], "hidden-oauth");
  EXPECT_EQ(oauthAnswers()[0]["error"], "cancelled");
  EXPECT_TRUE(openDialogs().empty());
}

TEST_F(RoomRequestsTest, ContinueAuthorizesInTheBrowserAndSendsTheCode) {
  requestOAuth("o1", "https://auth.example.test/authorize?tenant=t");
  ASSERT_TRUE(pumpUntil([&] { return topDialog() != nullptr; }));
  EXPECT_TRUE(showsText(topDialog(), "An agent would like permission to use one of your accounts"));
  EXPECT_TRUE(showsText(topDialog(),
                        "You will be redirected to the third party service to login "
                        "(https://auth.example.test/authorize?tenant=t)."));
  EXPECT_TRUE(showsText(topDialog(), "Service: auth.example.test"));
  press(topDialog(), "Continue");
  // The browser's future is still pending here, so the checks that follow see the authorization
  // halfway through.
  ASSERT_TRUE(pumpUntil([&] { return broker.opened.size() == 1; }));
  const QUrl opened = broker.opened[0];
  // The callback path starts at the host's root: the "/app/" of the configured base does not
  // appear in it.
  EXPECT_EQ(queryValue(opened, "redirect_uri"), "https://studio.example.test/oauth2/callback");
  const std::string state = queryValue(opened, "state").value_or("").toStdString();
  // The state is itself a JSON text naming the project, room and request, plus a nonce; the whole
  // string is the key of the pending authorization.
  const Json members = json::parse(state);
  EXPECT_EQ(members["project_id"], "p1");
  EXPECT_EQ(members["room_name"], "lab");
  EXPECT_EQ(members["request_id"], "o1");
  EXPECT_TRUE(members["nonce"].is_string());
  EXPECT_TRUE(PendingConnectorAuthorizations::instance().contains(state)) << "pending while the browser runs";
  QUrl redirect("tandrel-studio://oauth2/callback");
  // The state holds quotes and braces, so it is percent-encoded to come back from the query
  // unchanged and match the pending entry.
  redirect.setQuery("code=the-code&state=" + QUrl::toPercentEncoding(QString::fromStdString(state)));
  broker.completer.complete(redirect.toString(QUrl::FullyEncoded).toStdString());
  ASSERT_TRUE(pumpUntil([&] { return oauthAnswers().size() == 1; }));
  EXPECT_EQ(oauthAnswers()[0]["code"], "the-code");
  EXPECT_EQ(oauthAnswers()[0]["request_id"], "o1");
  // The entry is gone once the code has been sent, so the same state is no longer pending.
  EXPECT_FALSE(PendingConnectorAuthorizations::instance().contains(state));
}

// Covers the ways an authorization ends without a code. The two https cases open a dialog that is
// cancelled or dismissed; the plain http and file endpoints are turned down before any dialog
// appears. The agent gets the same "cancelled" error in each case.
TEST_F(RoomRequestsTest, CancelDismissalAndAnUnsafeEndpointReject) {
  const struct {
    const char* name;
    const char* endpoint;
    const char* answer;  // nullptr: dismissed; "" no dialog at all
  } cases[] = {
      {"cancel", "https://auth.example.test/a", "Cancel"},
      {"dismissed", "https://auth.example.test/a", nullptr},
      {"plain http", "http://auth.example.test/a", ""},
      {"another scheme", "file:///etc/passwd", ""},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    requestOAuth("c" + std::to_string(++id), c.endpoint);
    if (c.answer && *c.answer == 0) {
      ASSERT_TRUE(pumpUntil([&] { return oauthAnswers().size() == std::size_t(id); }));
      // Checked only after the answer has arrived, so a dialog opened on the way to it would still
      // be seen.
      EXPECT_TRUE(openDialogs().empty());
    } else {
      ASSERT_TRUE(pumpUntil([&] { return topDialog() != nullptr; }));
      if (c.answer) {
        press(topDialog(), c.answer);
      } else {
        topDialog()->dismiss();
      }
      ASSERT_TRUE(pumpUntil([&] { return oauthAnswers().size() == std::size_t(id); }));
    }
    EXPECT_EQ(oauthAnswers().back()["request_id"], "c" + std::to_string(id));
    EXPECT_EQ(oauthAnswers().back()["error"], "cancelled");
  }
  // Checked once for the whole table: none of the cases may have reached the browser.
  EXPECT_TRUE(broker.opened.empty());
}

}  // namespace
}  // namespace tandrel::studio
