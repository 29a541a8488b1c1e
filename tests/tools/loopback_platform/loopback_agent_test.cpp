// The rooms' agent, through the application's own chat client over room
// messaging: a thread started with a message lists the thread and takes the
// message as its first turn; a turn streams a reply, runs a tool, reports
// what it found and ends; every message reads as an agent message.
// (The scripted agent's own behaviours are the chat tests'.)

#include "platform_test_support.h"
#include "support/chat_test_support.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/client/room_client.h"
#include "tandrel_agents/chat/chat_client_messaging.h"
#include "tandrel_agents/chat/chat_thread_session.h"

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

class LoopbackAgentTest : public ::testing::Test {
protected:
  LoopbackAgentTest() {
    Tandrel account(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>());
    const auto info = waitFor(account.connectRoom(platform.data().projects.at(0).id, "lobby"));
    for (auto* room : platform.rooms()) {
      if (room->agent()) room->agent()->pace = std::chrono::milliseconds(1);
    }
    room = std::make_unique<RoomClient>(WebSocketClientProtocol::createFactory(info.roomUrl, info.jwt));
    waitFor(room->start());
    chat = std::make_unique<MessagingChatClient>(std::string(loopback::LoopbackAgent::kName), *room);
    waitFor(chat->start());
    EXPECT_TRUE(waitFor(chat->waitForAgentParticipant()));
  }
  ~LoopbackAgentTest() override {
    session.reset();
    chat.reset();
    room->dispose();
    room.reset();
    async::drainMicrotasks();
  }

  // Starts a thread whose first message is `text`, as a chat pane's
  // composer does, and opens it.
  void startThreadWith(const std::string& text) {
    session = chat->openThread(waitFor(chat->startThread({.text = text})).threadId);
    EXPECT_TRUE(waitForLast(*session, "tandrel.agent.thread.loaded"));
  }

  [[nodiscard]] const ScriptedChatAgent& lobbyAgent() {
    auto* lobby = platform.room(platform.data().projects.at(0).id, "lobby");
    if (!lobby || !lobby->agent()) throw std::runtime_error("no room agent");
    return lobby->agent()->roomAgent().agent();
  }

  // The text of the deltas of one streamed item, in order.
  [[nodiscard]] std::vector<std::string> streamedTexts() const {
    std::vector<std::string> texts;
    std::string item;
    for (const auto& event : session->messages()) {
      const auto* delta = event->message()->as<AgentTextContentDelta>();
      if (!delta) continue;
      if (texts.empty() || delta->itemId() != item) texts.emplace_back();
      item = delta->itemId();
      texts.back() += delta->text();
    }
    return texts;
  }

  LoopbackPlatform platform;
  std::unique_ptr<RoomClient> room;
  std::unique_ptr<MessagingChatClient> chat;
  ChatThreadSessionPtr session;
};

TEST_F(LoopbackAgentTest, AThreadStartedWithAQuestionIsListedAndItsTurnRunsTheToolAndReportsWhatItFound) {
  startThreadWith("What is in this room?");
  ASSERT_EQ(lobbyAgent().threads.size(), 1u);
  EXPECT_EQ(lobbyAgent().threads[0].value("name", ""), "What is in this room?");
  EXPECT_EQ(lobbyAgent().threads[0].value("path", ""), session->threadPath());
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));

  const auto types = historyTypes(*session);
  for (const char* type : {"tandrel.agent.tool_call.started", "tandrel.agent.tool_call.log_delta",
                           "tandrel.agent.tool_call.ended", "tandrel.agent.usage.updated"}) {
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
  }
  EXPECT_EQ(std::find(types.begin(), types.end(), "tandrel.agent.tool_call.approval_requested"), types.end());
  const auto texts = streamedTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "You asked: \"What is in this room?\". Let me look at the room's files first.");
  EXPECT_EQ(texts[1], "The room holds 7 entries at its top: README.md, config, data, docs, images, notes, src.");
}

TEST_F(LoopbackAgentTest, ALaterTurnInTheThreadRunsTheScriptAgain) {
  startThreadWith("list the files");
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  auto sent = session->sendText({.text = "and now?"});
  ASSERT_TRUE(pumpUntil([&] {
    const auto types = historyTypes(*session);
    return std::count(types.begin(), types.end(), "tandrel.agent.turn.ended") == 2;
  }));
  const auto texts = streamedTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2], "You asked: \"and now?\". Let me look at the room's files first.");
  EXPECT_EQ(lobbyAgent().threads.size(), 1u);
}

}  // namespace
}  // namespace tandrel::testing
