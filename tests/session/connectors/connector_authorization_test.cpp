// Connector authorization in the browser, with a broker of the tests' own
// that plays the provider: it redirects at once with a code and the state it
// was given (or another), or fails.

#include "session/connectors/connector_authorization.h"

#include "support/test_support.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using studio::ConnectorAuthorizationError;

// Plays browser and provider in one. Each request is recorded before it is answered, so a test can
// check both what was asked and that nothing was asked at all. Without a behaviour the answer is a
// successful redirect that is complete at once.
class FakeBroker final : public studio::WebAuthBroker {
public:
  // Makes the redirect for the authorization address (default: the redirect
  // address with "code" and the state it was given).
  std::function<async::Future<std::string>(const QUrl&)> behaviour;
  std::vector<studio::WebAuthenticationRequest> requests;

  async::Future<std::string> authenticate(const studio::WebAuthenticationRequest& request) override {
    requests.push_back(request);
    if (behaviour) return behaviour(request.url);
    return async::Future<std::string>::value(redirectFor(request.url, "the-code"));
  }
  // Builds the provider's answer from the authorization address: the target comes from its
  // redirect_uri and the state from its own query, unless the caller passes another state to play
  // a mismatch.
  static std::string redirectFor(const QUrl& url, const std::string& code, std::optional<std::string> state = {}) {
    const QUrlQuery query(url);
    QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    QUrlQuery back;
    back.addQueryItem("code", QString::fromStdString(code));
    const auto sent = state ? QString::fromStdString(*state) : query.queryItemValue("state", QUrl::FullyDecoded);
    // Encoding the state first keeps its special characters apart from the query's syntax. A plus
    // sign, for example, travels as %2B; QUrlQuery would leave a bare one as it is, and the reader
    // would take it for a space.
    back.addQueryItem("state", QString::fromUtf8(QUrl::toPercentEncoding(sent)));
    redirect.setQuery(back.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return redirect.toString(QUrl::FullyEncoded).toStdString();
  }
};

// The smallest request that the tests start from: it sets neither a challenge nor scopes, so the
// parameters made from them appear only where a test adds them.
OAuthTokenRequest tokenRequest(std::string endpoint) {
  OAuthTokenRequest request;
  request.requestId = "request-1";
  request.clientId = "client-1";
  request.authorizationEndpoint = std::move(endpoint);
  request.tokenEndpoint = "https://provider.example/token";
  return request;
}

const QUrl kRedirect("tandrel-studio:/oauth2/callback");

// Lists the keys in the order of the address, duplicates included, so comparing the list also
// catches a parameter that was moved or added twice.
std::vector<std::string> keysOf(const QUrl& url) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : QUrlQuery(url).queryItems()) keys.push_back(key.toStdString());
  return keys;
}

// Reads a value as a form decoder does. The plus signs become spaces before the percent codes are
// decoded, so "a+b" gives "a b" while "a%2Bb" gives "a+b"; the other order would turn both into
// spaces.
std::string valueOf(const QUrl& url, const char* key) {
  QString raw = QUrlQuery(url).queryItemValue(key, QUrl::FullyEncoded);
  return QUrl::fromPercentEncoding(raw.replace('+', ' ').toUtf8()).toStdString();
}

// The endpoint brings two parameters of its own. audience keeps its place and value, while state
// keeps its place but has "old" replaced by the state of this request, so the address never
// carries two states.
TEST(ConnectorAuthorizationUrl, KeepsTheEndpointsParametersFirst) {
  auto request = tokenRequest("https://provider.example/auth?audience=a%2Bb&state=old");
  request.challenge = "challenge-1";
  request.scopes = std::vector<std::string>{"a", "b"};
  const auto url = studio::oauth2AuthorizationUrl(request, kRedirect, "{\"nonce\":\"x y\"}");
  EXPECT_EQ(keysOf(url), (std::vector<std::string>{"audience", "state", "response_type", "redirect_uri", "client_id",
                                                   "code_challenge", "code_challenge_method", "scope"}));
  // The value was a%2Bb in the endpoint. Had it been decoded and not encoded again, it would read
  // as "a b" here.
  EXPECT_EQ(valueOf(url, "audience"), "a+b");
  EXPECT_EQ(valueOf(url, "state"), "{\"nonce\":\"x y\"}");
  EXPECT_EQ(valueOf(url, "response_type"), "code");
  EXPECT_EQ(valueOf(url, "redirect_uri"), "tandrel-studio:/oauth2/callback");
  EXPECT_EQ(valueOf(url, "code_challenge_method"), "S256");
  EXPECT_EQ(valueOf(url, "scope"), "a b");
  EXPECT_EQ(url.host(), "provider.example");
  EXPECT_EQ(url.path(), "/auth");
}

// With no parameters in the endpoint, state comes after response_type, and a request without
// challenge and scopes leaves out code_challenge, code_challenge_method and scope instead of
// sending them empty.
TEST(ConnectorAuthorizationUrl, WithoutAChallengeThereIsNoChallengeMethod) {
  const auto url = studio::oauth2AuthorizationUrl(tokenRequest("https://provider.example/auth"), kRedirect, "s");
  EXPECT_EQ(keysOf(url), (std::vector<std::string>{"response_type", "state", "redirect_uri", "client_id"}));
}

TEST(ConnectorAuthorizationUrl, OnlyHttpsEndpointsAreOpened) {
  // The scheme is compared without regard to case, and plain http passes only for the loopback
  // names and addresses, with or without a port.
  for (const char* accepted : {"https://provider.example/auth", "HTTPS://Provider.Example/auth",
                               "http://localhost:8080/auth", "http://127.0.0.1/auth", "http://[::1]:9/auth"}) {
    EXPECT_NO_THROW((void)studio::checkedAuthorizationEndpoint(accepted)) << accepted;
  }
  // The last entry begins with "localhost" but belongs to another host, so the host has to be
  // compared as a whole and not by its beginning.
  for (const char* refused : {"http://provider.example/auth", "ftp://provider.example/auth", "javascript:alert(1)",
                              "file:///etc/passwd", "tandrel-studio:/oauth2/callback", "", "not an address",
                              "http://localhost.evil.example/auth"}) {
    FakeBroker broker;
    auto flow = studio::oauth2Authenticate(tokenRequest(refused), kRedirect, "s", broker);
    // The refusal is complete when the call returns, with no events pumped, and the broker has not
    // been reached.
    ASSERT_TRUE(flow.isDone()) << refused;
    ASSERT_TRUE(flow.hasError()) << refused;
    EXPECT_NE(errorAs<ConnectorAuthorizationError>(flow.error()), nullptr) << refused;
    EXPECT_TRUE(broker.requests.empty()) << refused;
  }
  try {
    (void)studio::checkedAuthorizationEndpoint("http://provider.example/auth");
  } catch (const ConnectorAuthorizationError& e) {
    EXPECT_EQ(std::string(e.what()), "Refusing to open the authorization address http://provider.example/auth: only "
                                     "https addresses are accepted (http only on this computer)");
  }
}

TEST(ConnectorAuthorizationBrowser, OpensTheAddressAndReturnsTheRedirect) {
  FakeBroker broker;
  const auto redirect = testing::waitFor(
      studio::oauth2Authenticate(tokenRequest("https://provider.example/auth"), kRedirect, "state-1", broker));
  ASSERT_EQ(broker.requests.size(), 1u);
  const auto& sent = broker.requests[0];
  EXPECT_EQ(sent.callbackUrlScheme, "tandrel-studio");
  EXPECT_EQ(sent.timeout, std::chrono::seconds(300));
  EXPECT_FALSE(sent.preferEphemeral);
  // These are the settings a connector sign-in passes to the broker along with the address; the
  // scheme checked above is taken from the redirect address.
  EXPECT_TRUE(sent.useWebview);
  EXPECT_FALSE(sent.silentAuthentication);
  EXPECT_EQ(redirect.scheme(), "tandrel-studio");
  EXPECT_EQ(studio::oauth2AuthorizationCode(redirect, "state-1"), "the-code");

  // From here on the same broker fails. Its error has to reach the caller unchanged, not as a
  // missing code or as an authorization error.
  broker.behaviour = [](const QUrl&) { return async::Future<std::string>::failed(Error("CANCELED")); };
  EXPECT_EQ(testing::errorOf(studio::oauth2Authenticate(tokenRequest("https://provider.example/auth"), kRedirect,
                                                        "state-1", broker)),
            "CANCELED");
}

// The state holds a space and a plus sign, which are easily confused in a query. The space is sent
// as "+" and the plus sign as %2B, so "n 1+" travels as "n+1%2B" and must be decoded to the very
// text that was sent before the two are compared.
TEST(ConnectorAuthorizationCode, IsTakenOnlyWithTheStateThatWasSent) {
  const std::string state = "{\"project_id\":\"p\",\"nonce\":\"n 1+\"}";
  const QUrl answered(QString::fromStdString(
      "tandrel-studio:/oauth2/callback?code=c-1&state=" +
      QUrl::toPercentEncoding(QString::fromStdString(state)).replace("%20", "+").toStdString()));
  EXPECT_EQ(studio::oauth2AuthorizationCode(answered, state), "c-1");
  // A different state, a missing state and a missing code each give no value instead of an error.
  // In the last case the state does match, so that alone is not enough.
  EXPECT_EQ(studio::oauth2AuthorizationCode(answered, "another"), std::nullopt);
  EXPECT_EQ(studio::oauth2AuthorizationCode(QUrl("tandrel-studio:/oauth2/callback?code=c-1"), state), std::nullopt);
  EXPECT_EQ(studio::oauth2AuthorizationCode(QUrl("tandrel-studio:/oauth2/callback?state=s"), "s"), std::nullopt);
}

TEST(ConnectorAuthorizationState, NamesTheRequestAndCarriesAFreshNonce) {
  const Json members{{"project_id", "p"}, {"room_name", "r"}, {"request_id", "q"}};
  const auto first = json::parse(studio::connectorAuthorizationState(members));
  const auto second = json::parse(studio::connectorAuthorizationState(members));
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  // The members keep the order in which they were given and the nonce is added last; a map sorted
  // by key would have put the nonce first.
  EXPECT_EQ(keys, (std::vector<std::string>{"project_id", "room_name", "request_id", "nonce"}));
  EXPECT_EQ(first["nonce"].get<std::string>().size(), 22u);
  // The members are the same in both calls, so the nonce alone makes one attempt's state differ
  // from the next.
  EXPECT_NE(first["nonce"], second["nonce"]);
}

// Runs the whole flow: the endpoint is checked, the user is asked, the browser is opened, and the
// redirect is matched against the state. The recorded questions and the broker's requests show how
// far a flow got.
class ConnectorAuthorizationFlow : public ::testing::Test {
protected:
  studio::ConnectorAuthorizationRequest authorization(std::string endpoint = "https://provider.example/auth") {
    return {tokenRequest(std::move(endpoint)), "Research Agent", kRedirect,
            Json{{"project_id", "p"}, {"room_name", "r"}, {"request_id", "request-1"}}};
  }
  // Makes a confirmation that notes whom and which host the user was asked about and then gives a
  // fixed answer. It refers to the fixture, so it must not be called after the test has ended.
  studio::ConnectorConfirmation answering(bool yes) {
    return [this, yes](const std::string& requester, const QString& host) {
      asked.emplace_back(requester, host.toStdString());
      return async::Future<bool>::value(yes);
    };
  }
  FakeBroker broker;
  std::vector<std::pair<std::string, std::string>> asked;
};

TEST_F(ConnectorAuthorizationFlow, AConfirmedAuthorizationReturnsTheCode) {
  std::string pendingState;
  // The behaviour runs while the browser step is under way, which is the moment to see that the
  // state is registered as pending. The state is made inside the flow, so the test learns it from
  // the address.
  broker.behaviour = [&](const QUrl& url) {
    pendingState = valueOf(url, "state");
    EXPECT_TRUE(studio::PendingConnectorAuthorizations::instance().contains(pendingState));
    return async::Future<std::string>::value(FakeBroker::redirectFor(url, "code-7"));
  };
  EXPECT_EQ(testing::waitFor(studio::authorizeConnector(authorization(), answering(true), broker)), "code-7");
  // The question names the host alone, not the full address with its path and parameters.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"Research Agent", "provider.example"}}));
  // A finished flow takes its state off the pending list, so a later redirect with the same state
  // finds nothing waiting.
  EXPECT_FALSE(studio::PendingConnectorAuthorizations::instance().contains(pendingState));
  EXPECT_EQ(json::parse(pendingState)["request_id"], "request-1");
}

TEST_F(ConnectorAuthorizationFlow, NothingOpensWithoutTheUsersYes) {
  // A "no" is an ordinary outcome: the flow succeeds with no code and does not fail.
  EXPECT_EQ(testing::waitFor(studio::authorizeConnector(authorization(), answering(false), broker)), std::nullopt);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(broker.requests.empty());
}

TEST_F(ConnectorAuthorizationFlow, ARefusedEndpointFailsBeforeTheUserIsAsked) {
  auto flow = studio::authorizeConnector(authorization("http://provider.example/auth"), answering(true), broker);
  // This flow need not be complete when the call returns, so events are pumped until it is.
  ASSERT_TRUE(testing::pumpUntil([&] { return flow.isDone(); }));
  ASSERT_TRUE(flow.hasError());
  EXPECT_NE(errorAs<ConnectorAuthorizationError>(flow.error()), nullptr);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(broker.requests.empty());
}

TEST_F(ConnectorAuthorizationFlow, ARedirectWithAnotherStateGivesNoCode) {
  broker.behaviour = [](const QUrl& url) {
    // The redirect has a code and is well formed; the state alone is wrong. The code must then be
    // dropped, and the caller gets the same empty result as after a "no".
    return async::Future<std::string>::value(FakeBroker::redirectFor(url, "forged", "{\"nonce\":\"guessed\"}"));
  };
  EXPECT_EQ(testing::waitFor(studio::authorizeConnector(authorization(), answering(true), broker)), std::nullopt);
}

}  // namespace
}  // namespace tandrel
