// A dataset thread over an agent's own WebSocket (no room, so no agent
// participant): model and voice changes still go to the agent, whose
// "model.changed" selects in the model controller.

#include "conversation/dataset_threads/dataset_chat_thread_state.h"

#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/threads/chat_thread_controller.h"
#include "dataset_thread_test_support.h"
#include "support/chat_scripted_agent.h"
#include "support/test_support.h"
#include "tandrel_agents/chat/chat_client_websocket.h"
#include "support/peers/test_agent_socket.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::pumpUntil;
using testing::value;

// Drives a model change and a voice change through a thread that talks to a scripted agent over a
// local socket server. The server hands incoming messages to the agent and carries its replies
// back to the client. The model list is applied to the controller directly, so it needs no
// request. Each step then checks both ends: the request the agent recorded and the selection the
// controller ends up with.
constexpr const char* kModels = R"({"type":"tandrel.agent.models.response","providers":[{"name":"openai",
  "models":[{"name":"gpt"},
            {"name":"rt","modalities":["audio","text"],"available_voices":["alloy","echo"]}]}]})";

std::optional<std::string> selectedModel(const DatasetChatModelController& models) {
  const auto option = models.selectedOption();
  return option ? std::optional<std::string>(option->model) : std::nullopt;
}

TEST(DatasetThreadWebSocketModelTest, ModelAndVoiceChangesReachTheAgentWithoutAParticipant) {
  testing::TestAgentSocketServer server;
  testing::ScriptedChatAgent agent{[&](const Json& message) { server.send(message); }};
  server.setOnMessage([&](testing::AgentSocketConnection&, const Json& message) { agent.receive(message); });
  WebSocketChatClient client(std::string("Ann"), "tok-1", server.url());
  async::FrameScheduler frames;
  ChatThreadController controller{nullptr, frames};
  DatasetChatModelController models{frames};
  models.applyModelsResponse(value(kModels));

  DatasetChatThread config;
  config.chatClient = &client;
  config.threadPath = "dataset://agents/thread-ws";
  config.controller = &controller;
  config.agentName = "Agent";
  config.modelController = &models;
  // The config holds plain pointers to the client and both controllers, so these locals must
  // outlive the thread.
  auto thread = std::make_unique<DatasetChatThreadState>(config, nullptr, frames);
  ASSERT_TRUE(pumpUntil([&] {
    return thread->threadSession() && thread->threadSession()->loadState().phase == ChatThreadSessionLoadPhase::loaded;
  }));
  EXPECT_FALSE(thread->agentParticipant());
  EXPECT_TRUE(thread->snapshot({}).agentOnline);

  // Option 1 is "rt", the second model in the list above and the one with voices.
  testing::waitFor(models.changeModel(models.options()[1]));
  ASSERT_TRUE(pumpUntil([&] { return selectedModel(models) == "rt"; }));
  const auto asked = agent.receivedOf("tandrel.agent.model.change");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["thread_id"], "dataset://agents/thread-ws");
  EXPECT_EQ(asked[0]["provider"], "openai");
  EXPECT_EQ(asked[0]["model"], "rt");
  // No voice has been picked yet, so the request must leave the key out.
  EXPECT_FALSE(asked[0].contains("voice"));

  models.selectOutputModality("audio");
  testing::waitFor(models.changeVoice("echo"));
  // The voice request must be the second one recorded; index 1 is read next.
  ASSERT_TRUE(pumpUntil([&] { return agent.receivedOf("tandrel.agent.model.change").size() == 2; }));
  EXPECT_EQ(agent.receivedOf("tandrel.agent.model.change")[1]["voice"], "echo");
  ASSERT_TRUE(pumpUntil([&] { return models.voice() == "echo"; }));
  EXPECT_EQ(selectedModel(models), "rt");

  // Dropping the thread here lets its remaining microtasks run while the client, controllers and
  // scheduler still exist.
  thread.reset();
  async::drainMicrotasks();
}

}  // namespace
}  // namespace tandrel::chat
