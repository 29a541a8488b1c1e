// The platform's managed agents on their own sockets, reached as the
// application reaches them: the account client's connectAgent, then the
// WebSocket chat client with the token as its subprotocol. A thread started
// with a message is answered in streamed pieces and joins the agent's list;
// turns ask for a secret, an OAuth secret and a room storage write; tokens
// of another agent, forged or missing, are refused; the OAuth provider
// sends the browser back with the state it was given.

#include "platform_test_support.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_exception.h"
#include "tandrel_agents/chat/chat_client_websocket.h"
#include "tandrel_agents/chat/chat_thread_session.h"

#include <QWebSocket>

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

class LoopbackManagedAgentTest : public ::testing::Test {
protected:
  LoopbackManagedAgentTest()
      : account(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}
  ~LoopbackManagedAgentTest() override {
    for (auto& client : clients) waitFor(client->stop());
    async::drainMicrotasks();
  }

  [[nodiscard]] std::string research() const { return platform.data().projects.at(0).id; }
  WebSocketChatClient& connect(const std::string& agent = "support-bot") {
    const auto info = waitFor(account.connectAgent(research(), agent));
    clients.push_back(std::make_unique<WebSocketChatClient>(std::string("Ada"), info.jwt, info.agentUrl));
    waitFor(clients.back()->start());
    return *clients.back();
  }
  // The messages of the session's thread, as types, once one of `type` came.
  static std::vector<Json> messagesUntil(const ChatThreadSessionPtr& session, const std::string& type,
                                         std::size_t count = 1) {
    std::vector<Json> out;
    EXPECT_TRUE(pumpUntil([&] {
      out.clear();
      std::size_t seen = 0;
      for (const auto& event : session->messages()) {
        out.push_back(event->message()->toJson());
        if (event->message()->type() == type) ++seen;
      }
      return seen >= count;
    })) << type;
    return out;
  }
  static std::vector<Json> ofType(const std::vector<Json>& messages, const std::string& type) {
    std::vector<Json> out;
    for (const auto& m : messages) {
      if (m.value("type", "") == type) out.push_back(m);
    }
    return out;
  }

  LoopbackPlatform platform;
  Tandrel account;
  std::vector<std::unique_ptr<WebSocketChatClient>> clients;
};

TEST_F(LoopbackManagedAgentTest, AThreadStartedWithAMessageIsAnsweredInPiecesAndListed) {
  auto& client = connect();
  const auto info = waitFor(account.connectAgent(research(), "support-bot"));
  EXPECT_EQ(info.projectId, research());
  EXPECT_EQ(info.agentUrl.toString(),
            QStringLiteral("ws://127.0.0.1:%1/agents/%2/support-bot").arg(platform.port()).arg(QString::fromStdString(research())));
  auto* agent = platform.managedAgent(research(), "support-bot");
  ASSERT_NE(agent, nullptr);
  ASSERT_EQ(agent->agent().threads.size(), 1u);  // the seeded "Welcome"

  const auto started = waitFor(client.startThread({.text = std::string("hi there")}));
  auto session = client.openThread(started.threadId, false);
  const auto messages = messagesUntil(session, "tandrel.agent.turn.ended");
  // The session joins the pieces; the agent sent them one by one.
  const auto deltas = ofType(messages, "tandrel.agent.text_content.delta");
  ASSERT_FALSE(deltas.empty());
  EXPECT_NE(deltas.back().value("text", "").find("the loopback platform's agent"), std::string::npos)
      << deltas.back().dump();
  std::size_t sent = 0;
  for (const auto& m : agent->agent().history(started.threadId)) {
    if (m.value("type", "") == "tandrel.agent.text_content.delta") ++sent;
  }
  EXPECT_GT(sent, 3u);
  EXPECT_EQ(ofType(messages, "tandrel.agent.usage.updated").size(), 1u);
  ASSERT_EQ(agent->agent().threads.size(), 2u);
  EXPECT_EQ(agent->agent().threads.back().value("path", ""), started.threadId);
  EXPECT_EQ(agent->agent().threads.back().value("name", ""), "hi there");
}

TEST_F(LoopbackManagedAgentTest, TurnsAskForSecretsAndForARoomStorageWrite) {
  auto& client = connect();
  const auto started = waitFor(client.startThread({.text = std::string("write into design-review")}));
  auto session = client.openThread(started.threadId, false);
  auto messages = messagesUntil(session, "tandrel.agent.client_tool_call.requested");
  const auto call = ofType(messages, "tandrel.agent.client_tool_call.requested").at(0);
  EXPECT_EQ(call.value("toolkit", ""), "room_storage");
  EXPECT_EQ(call.value("tool", ""), "write_file");
  EXPECT_EQ(call["arguments"].value("room_name", ""), "design-review");
  EXPECT_EQ(call["arguments"].value("path", ""), "agent-notes.txt");

  // Each turn of its own thread: the first is still waiting for its call.
  const auto secret = waitFor(client.startThread({.text = std::string("secret please")}));
  messages = messagesUntil(client.openThread(secret.threadId, false), "tandrel.agent.secret.requested");
  EXPECT_EQ(ofType(messages, "tandrel.agent.secret.requested").at(0).value("secret_name", ""), "api_key");

  const auto oauth = waitFor(client.startThread({.text = std::string("oauth")}));
  messages = messagesUntil(client.openThread(oauth.threadId, false), "tandrel.agent.secret.requested");
  const Json settings = ofType(messages, "tandrel.agent.secret.requested").at(0)["oauth"];
  EXPECT_EQ(settings.value("authorization_endpoint", ""), platform.apiUrl().toStdString() + "/agent-oauth/authorize");

  // The provider sends the browser back with a code and the state given.
  QUrl authorize(QString::fromStdString(settings.value("authorization_endpoint", "")));
  authorize.setQuery(QUrlQuery{{"redirect_uri", "http://127.0.0.1:9/oauth2/callback"}, {"state", "nonce-1"}});
  const auto answer = exchange("GET", authorize);
  EXPECT_EQ(answer.status, 302);
  const QUrlQuery back(QUrl::fromEncoded(answer.location));
  EXPECT_EQ(back.queryItemValue("state"), "nonce-1");
  EXPECT_FALSE(back.queryItemValue("code").isEmpty());
}

TEST_F(LoopbackManagedAgentTest, TokensOfAnotherAgentForgedOrMissingAreRefused) {
  EXPECT_THROW(waitFor(account.connectAgent(research(), "nobody")), NotFoundException);
  const auto bot = waitFor(account.connectAgent(research(), "support-bot"));
  const auto triage = waitFor(account.connectAgent(research(), "triage"));
  struct Case {
    const char* what;
    QUrl url;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"another agent's token", bot.agentUrl, triage.jwt},
      {"a forged token", bot.agentUrl, bot.jwt.substr(0, bot.jwt.size() - 4) + "AAAA"},
      {"no token", bot.agentUrl, ""},
      {"an agent never connected", QUrl(QStringLiteral("ws://127.0.0.1:%1/agents/x/y").arg(platform.port())), bot.jwt},
  };
  for (const auto& c : cases) {
    WebSocketChatClient client(std::string("Ada"), c.token, c.url);
    EXPECT_NE(errorOf(client.start()).find("401"), std::string::npos) << c.what;
    waitFor(client.stop());
  }
  // The right token still connects.
  connect();
}

}  // namespace
}  // namespace tandrel::testing
