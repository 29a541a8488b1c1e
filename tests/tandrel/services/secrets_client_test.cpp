// The secrets client against the test room server's "secrets" toolkit: what
// each operation sends and reads back, and the room's secret and OAuth
// requests handed to the handlers.

#include "support/room_client_fixture.h"

#include "support/peers/test_secrets_toolkit.h"
#include "tandrel/services/secrets_client.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

// Checks the secrets client in both directions: calls it makes to the "secrets" tools, and
// requests the room pushes to the handlers given in the options. Tests set an answer under a
// tool's name, make the call, then compare the input the toolkit recorded. For pushed requests
// they pump until the handler's effect is visible, since delivery and reply both cross a socket.
// waitForError serves the failures that are not room errors and returns the stored exception for a
// type check.
template <class T>
std::exception_ptr waitForError(const async::Future<T>& future) {
  pumpUntil([&] { return future.isDone(); });
  return future.error();
}

// Parses the text up front, so an answer is real JSON content and a typing mistake in a test fails
// here, not in the client.
ContentPtr json(const char* text) { return std::make_shared<JsonContent>(Json::parse(text)); }

class SecretsClientTest : public RoomClientFixture {
protected:
  // The handlers travel in the options, so the client has to be made with them before it is
  // started. The returned reference belongs to that client.
  SecretsClient& startSecrets(RoomClient::Options options = {}) {
    makeClient(std::move(options));
    return startClient().secrets();
  }
  // The JSON input of the last call of `tool`.
  Json lastInput(const std::string& tool) const {
    // No call, or a call whose input was not JSON, gives null. A comparison with the expected
    // object then fails normally instead of dereferencing nothing.
    const auto calls = secrets.callsOf(tool);
    if (calls.empty()) return nullptr;
    const auto* input = contentAs<JsonContent>(calls.back()->input());
    return input ? input->json() : Json(nullptr);
  }

  // An entry in its answers map replaces the reply for that tool until it is set again. Tools
  // without an entry keep the toolkit's own reply, which is why many calls below need no setup.
  TestSecretsToolkit secrets{host};
};

TEST_F(SecretsClientTest, ListsAndDeletesSecrets) {
  auto& client = startSecrets();
  secrets.answers["list_secrets"] = json(R"({"secrets": [
      {"id": "s1", "type": "git", "name": "repo", "delegated_to": null},
      {"id": "s2", "type": "token", "name": "api", "delegated_to": "agent-1"}]})");
  const auto listed = waitFor(client.listSecrets());
  // The result keeps the room's order, and a null "delegated_to" becomes nullopt. The entry's
  // "type" is not among the values compared.
  EXPECT_EQ(listed, (std::vector<SecretInfo>{{"s1", "repo", std::nullopt}, {"s2", "api", "agent-1"}}));
  EXPECT_EQ(lastInput("list_secrets"), Json::object());

  // A listing without "secrets" reads as an empty list, not as a failure.
  secrets.answers["list_secrets"] = json(R"({})");
  EXPECT_TRUE(waitFor(client.listSecrets()).empty());
  // Three ways to fail follow, and they stay distinct: a field of the wrong type gives a
  // TypeError, content of the wrong kind gives a room error naming the tool, and an error content
  // passes on the room's own message.
  secrets.answers["list_secrets"] = json(R"({"secrets": [{"id": "s1", "type": 1, "name": "x"}]})");
  EXPECT_TRUE(errorAs<TypeError>(waitForError(client.listSecrets())));
  secrets.answers["list_secrets"] = std::make_shared<TextContent>("no");
  EXPECT_EQ(roomErrorOf(client.listSecrets()).message(), "unexpected return type from secrets.list_secrets");
  secrets.answers["list_secrets"] = std::make_shared<ErrorContent>("not allowed");
  EXPECT_EQ(roomErrorOf(client.listSecrets()).message(), "not allowed");

  waitFor(client.deleteSecret("s2", "agent-1"));
  EXPECT_EQ(json::dump(lastInput("delete_secret")), R"({"id":"s2","delegated_to":"agent-1"})");
  // No delegate is sent as an explicit null; the key is not left out.
  waitFor(client.deleteSecret("s1", std::nullopt));
  EXPECT_EQ(json::dump(lastInput("delete_secret")), R"({"id":"s1","delegated_to":null})");
  secrets.answers["delete_secret"] = std::make_shared<TextContent>("deleted");
  EXPECT_EQ(roomErrorOf(client.deleteSecret("s1", std::nullopt)).message(),
            "unexpected return type from secrets.delete_secret");
}

TEST_F(SecretsClientTest, AnswersSecretAndAuthorizationRequests) {
  auto& client = startSecrets();
  // None of these four has an answer set. Providing and rejecting share one tool per pair, so the
  // order of the calls decides the indexes used below.
  waitFor(client.provideSecret("r1", QByteArray("hunter2")));
  waitFor(client.rejectSecret("r2"));
  waitFor(client.provideOAuthAuthorization("r3", "the-code"));
  waitFor(client.rejectOAuthAuthorization("r4"));

  const auto provided = secrets.callsOf("provide_secret");
  ASSERT_EQ(provided.size(), 2u);
  // The secret itself travels as binary data, with the request's id and the error in the headers.
  // The OAuth code further down travels inside plain JSON.
  const auto* secret = contentAs<BinaryContent>(provided[0]->input());
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->data(), QByteArray("hunter2"));
  EXPECT_EQ(json::dump(secret->headers()), R"({"request_id":"r1","error":null})");
  const auto* rejected = contentAs<BinaryContent>(provided[1]->input());
  // A rejection is told from a provided secret by its "error" header, which is null when a secret
  // is given and "cancelled" here. The data is empty as well.
  ASSERT_TRUE(rejected);
  EXPECT_TRUE(rejected->data().isEmpty());
  EXPECT_EQ(json::dump(rejected->headers()), R"({"request_id":"r2","error":"cancelled"})");

  const auto authorizations = secrets.callsOf("provide_oauth_authorization");
  ASSERT_EQ(authorizations.size(), 2u);
  // Both keys are present in either case: a code with a null error, or a null code with an error.
  EXPECT_EQ(json::dump(contentAs<JsonContent>(authorizations[0]->input())->json()),
            R"({"request_id":"r3","code":"the-code","error":null})");
  EXPECT_EQ(json::dump(contentAs<JsonContent>(authorizations[1]->input())->json()),
            R"({"request_id":"r4","code":null,"error":"cancelled"})");

  // Any single result is accepted.
  secrets.answers["provide_secret"] = std::make_shared<TextContent>("thanks");
  // Succeeds on a text answer, the kind that made deleteSecret fail in the test before.
  waitFor(client.provideSecret("r5", QByteArray()));
}

TEST_F(SecretsClientTest, AsksForOAuthTokens) {
  auto& client = startSecrets();
  // The connector id is left unset on purpose: the expected input below has no key for it in
  // "connector", so unset fields of the reference are dropped and not sent as null.
  const ConnectorRef ref{.openaiConnectorId = std::nullopt, .serverUrl = "https://mcp.example/x", .clientSecretId = "cs"};
  OAuthClientConfig oauth;
  oauth.clientId = "client";
  oauth.clientSecret = "s3cr3t";
  oauth.scopes = TextList{"read"};

  secrets.answers["request_oauth_token"] = json(R"({"access_token": "tok-1"})");
  EXPECT_EQ(waitFor(client.requestOAuthToken(ref, oauth, "https://app/oauth2/callback", "me", "Agent")), "tok-1");
  // The comparison is on dumped text, so it fixes the order of the keys too. The test passes no
  // timeout; the 300 comes from the client.
  EXPECT_EQ(json::dump(lastInput("request_oauth_token")),
            R"({"connector":{"server_url":"https://mcp.example/x","client_secret_id":"cs"},)"
            R"("oauth":{"client_id":"client","client_secret":"s3cr3t","scopes":["read"]},)"
            R"("redirect_uri":"https://app/oauth2/callback","timeout":300,"participant_id":"me","delegate_to":"Agent"})");

  secrets.answers["get_offline_oauth_token"] = json(R"({"access_token": "tok-2"})");
  // Unlike the unset field inside a connector, whole arguments that are missing here go out as
  // null keys.
  EXPECT_EQ(waitFor(client.getOfflineOAuthToken(std::nullopt, std::nullopt, "Agent")), "tok-2");
  EXPECT_EQ(json::dump(lastInput("get_offline_oauth_token")),
            R"({"connector":null,"oauth":null,"delegated_by":null,"delegated_to":"Agent"})");

  // Empty text, null and a missing key all mean no token.
  for (const char* answer : {R"({"access_token": ""})", R"({"access_token": null})", R"({})"}) {
    // The answer is streamed into the failure message because the loop would not otherwise show
    // which of the three failed.
    secrets.answers["get_offline_oauth_token"] = json(answer);
    EXPECT_EQ(waitFor(client.getOfflineOAuthToken(ref, std::nullopt, std::nullopt)), std::nullopt) << answer;
  }
  // Missing tokens are tolerated only inside a JSON answer; an empty content is still the wrong
  // kind.
  secrets.answers["get_offline_oauth_token"] = std::make_shared<EmptyContent>();
  EXPECT_EQ(roomErrorOf(client.getOfflineOAuthToken(ref, std::nullopt, std::nullopt)).message(),
            "unexpected return type from secrets.get_offline_oauth_token");
  // A token that is a number is not read as "no token" but fails with a TypeError.
  secrets.answers["request_oauth_token"] = json(R"({"access_token": 5})");
  EXPECT_TRUE(errorAs<TypeError>(waitForError(
      client.requestOAuthToken(std::nullopt, std::nullopt, "https://app/cb", "me", std::nullopt))));
}

TEST_F(SecretsClientTest, HandsTheRoomsRequestsToTheHandlers) {
  std::vector<SecretRequest> secretRequests;
  std::vector<OAuthTokenRequest> oauthRequests;
  // The handlers must call the client, yet they are built before the client exists. They capture
  // this pointer by reference, and it is filled in once startSecrets returns, before the first
  // request is pushed.
  SecretsClient* secretsClient = nullptr;
  auto& client = startSecrets({.oauthTokenRequestHandler =
                                   [&](const OAuthTokenRequest& request) {
                                     oauthRequests.push_back(request);
                                     // The handler answers by returning the future of its own
                                     // call, using the id from the request so that the room can
                                     // match the two.
                                     return secretsClient->provideOAuthAuthorization(request.requestId, "code-1");
                                   },
                               .secretRequestHandler =
                                   [&](const SecretRequest& request) {
                                     secretRequests.push_back(request);
                                     return secretsClient->provideSecret(request.requestId, QByteArray("pw"));
                                   }});
  secretsClient = &client;
  // Taken after the start, when the server has the client's connection to push on.
  auto& connection = *server.lastConnection();
  // The id is passed apart from the JSON details, and the handler finds both in one SecretRequest.
  TestSecretsToolkit::pushSecretRequest(
      connection, "req-1", Json{{"url", "https://git.example/repo"}, {"type", "git"}, {"delegate_to", "agent-7"}});
  TestSecretsToolkit::pushOAuthTokenRequest(connection, "req-2",
                                            Json{{"client_id", nullptr},
                                                 {"authorization_endpoint", "https://auth.example/authorize"},
                                                 {"token_endpoint", "https://auth.example/token"},
                                                 {"scopes", Json::array({"read", 3, "write"})}},
                                            "challenge-1");
  // Waits for the replies to arrive at the toolkit, not just for the handlers to run. By then both
  // request vectors are filled and can be checked without more pumping.
  ASSERT_TRUE(pumpUntil([&] {
    return secrets.callsOf("provide_secret").size() == 1 && secrets.callsOf("provide_oauth_authorization").size() == 1;
  }));
  ASSERT_EQ(secretRequests.size(), 1u);
  EXPECT_EQ(secretRequests[0].requestId, "req-1");
  EXPECT_EQ(secretRequests[0].url, "https://git.example/repo");
  EXPECT_EQ(secretRequests[0].type, "git");
  EXPECT_EQ(secretRequests[0].delegateTo, "agent-7");
  ASSERT_EQ(oauthRequests.size(), 1u);
  const auto& oauth = oauthRequests[0];
  EXPECT_EQ(oauth.requestId, "req-2");
  // A null "client_id" reads as no value.
  EXPECT_EQ(oauth.clientId, std::nullopt);
  EXPECT_EQ(oauth.authorizationEndpoint, "https://auth.example/authorize");
  EXPECT_EQ(oauth.tokenEndpoint, "https://auth.example/token");
  // The pushed list was "read", 3, "write": the entry that is not text is skipped and the others
  // keep their order, so one odd scope does not fail the request.
  EXPECT_EQ(oauth.scopes, (std::vector<std::string>{"read", "write"}));
  EXPECT_EQ(oauth.challenge, "challenge-1");
  // Closes the loop: the id pushed by the room comes back in the headers of the reply.
  EXPECT_EQ(json::dump(contentAs<BinaryContent>(secrets.callsOf("provide_secret")[0]->input())->headers()),
            R"({"request_id":"req-1","error":null})");

  // Without "delegate_to" or "scopes" they read as none.
  TestSecretsToolkit::pushSecretRequest(connection, "req-3", Json{{"url", "u"}, {"type", "text"}});
  // Counts the handler's record, so the size goes from 1 to 2. The first request stays at index 0.
  ASSERT_TRUE(pumpUntil([&] { return secretRequests.size() == 2; }));
  EXPECT_EQ(secretRequests[1].delegateTo, std::nullopt);
}

TEST_F(SecretsClientTest, RequestsThatCannotBeHandledAreNotAnswered) {
  // Started without options, so neither handler is registered.
  startSecrets();
  auto& connection = *server.lastConnection();
  // Must exist before the pushes, since the errors arise while the loop is pumped and have no
  // future that a caller could inspect.
  async::UncaughtErrorCapture uncaught;
  TestSecretsToolkit::pushSecretRequest(connection, "req-1", Json{{"url", "u"}, {"type", "git"}});
  TestSecretsToolkit::pushOAuthTokenRequest(connection, "req-2", Json{{"authorization_endpoint", "a"},
                                                                      {"token_endpoint", "t"}});
  ASSERT_TRUE(pumpUntil([&] { return uncaught.errors().size() == 2; }));
  // The messages come in the order in which the requests were pushed.
  EXPECT_EQ(uncaught.messages(),
            (std::vector<std::string>{"No secret handler registered", "No oauth token handler registered"}));
  // No tool was called at all: the client sends no rejection on its own when a handler is missing.
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(SecretsClientTest, MalformedRequestsAndFailingHandlers) {
  // Shared by both handlers, to show that malformed requests are stopped before either one runs.
  int handled = 0;
  auto& client = startSecrets(
      {.oauthTokenRequestHandler = [&](const OAuthTokenRequest&) -> async::Future<void> {
         ++handled;
         throw StateError("dialog broke");
       },
       .secretRequestHandler =
           [&](const SecretRequest&) {
             ++handled;
             // The other way to fail: this handler returns normally, but its future has failed.
             // Both ways must end in the log.
             return async::Future<void>::failed(StateError("user went away"));
           }});
  auto& connection = *server.lastConnection();
  {
    // The inner scope ends this capture before the handler failures are tried, so the two kinds of
    // failure are observed separately: malformed requests as uncaught errors, failing handlers as
    // log records.
    async::UncaughtErrorCapture uncaught;
    // No token endpoint; a delegate that is not text.
    TestSecretsToolkit::pushOAuthTokenRequest(connection, "req-1", Json{{"authorization_endpoint", "a"}});
    TestSecretsToolkit::pushSecretRequest(connection, "req-2", Json{{"url", "u"}, {"type", "git"}, {"delegate_to", 1}});
    ASSERT_TRUE(pumpUntil([&] { return uncaught.errors().size() == 2; }));
    for (const auto& error : uncaught.errors()) EXPECT_TRUE(errorAs<TypeError>(error)) << describeError(error);
    EXPECT_EQ(handled, 0);
  }
  // Begins only now, so the count of two below covers nothing logged during the start or by the
  // malformed requests.
  LogCapture logs;
  TestSecretsToolkit::pushSecretRequest(connection, "req-3", Json{{"url", "u"}, {"type", "git"}});
  TestSecretsToolkit::pushOAuthTokenRequest(connection, "req-4", Json{{"authorization_endpoint", "a"},
                                                                      {"token_endpoint", "t"}});
  ASSERT_TRUE(pumpUntil([&] { return logs.records().size() == 2; }));
  EXPECT_TRUE(logs.contains("Secret request handler threw: user went away"));
  EXPECT_TRUE(logs.contains("OAuth token request handler threw: dialog broke"));
  // A failing handler is logged as a warning; the request pushed first gives the first record.
  EXPECT_EQ(logs.records()[0].level, LogLevel::warning);
  (void)client;
}

// Nothing that passes through the client shows a secret, a code or a token
// in the log, also when the room refuses it.
TEST_F(SecretsClientTest, SecretsNeverReachTheLog) {
  // Begins before the client starts, so records from connecting are searched too.
  LogCapture logs;
  auto& client = startSecrets();
  secrets.answers["request_oauth_token"] = json(R"({"access_token": "tok-very-secret"})");
  OAuthClientConfig oauth;
  oauth.clientSecret = "client-secret-value";
  (void)waitFor(client.requestOAuthToken(std::nullopt, oauth, "https://app/cb", "me", std::nullopt));
  // Each of the four values takes a different path: a token in an answer, a client secret in JSON,
  // a password as binary data, and a code in a call that the room refuses.
  waitFor(client.provideSecret("r1", QByteArray("pw-secret-value")));
  secrets.answers["provide_oauth_authorization"] = std::make_shared<ErrorContent>("refused");
  (void)waitForError(client.provideOAuthAuthorization("r2", "code-secret-value"));
  // Disposing before the search includes whatever closing the room logs.
  client.room().dispose();
  for (const auto& record : logs.records()) {
    for (const char* secret : {"tok-very-secret", "client-secret-value", "pw-secret-value", "code-secret-value"}) {
      EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
    }
  }
}

}  // namespace
}  // namespace tandrel::testing
