#pragma once

// A chat thread controller in a room of the test room server over real
// sockets: messaging with a scripted agent standing in the room, document
// sync with the test document runtime (the thread documents use the schema
// below), storage, and the fake clock for every wait. The agent's
// "agent-message" answers are fed to the controller, as the thread builder
// does.
//
// Thread documents use the test room's thread schema (thread_document_schema.h).

#include "conversation/threads/chat_thread_controller.h"

#include "support/chat_scripted_room_agent.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/peers/thread_document_schema.h"
#include "support/room_client_fixture.h"
#include "tandrel/documents/sync_client.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_agents/messages/agent_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tandrel::testing {

inline VornSchema threadTestSchema() { return threadDocumentSchema(); }

class ChatRoomFixture : public RoomClientFixture {
protected:
  ChatRoomFixture() {
    greeting.attributes = Json{{"name", "Ann"}};
    sync.setDefaultSchema(threadTestSchema().toJson());
  }
  ~ChatRoomFixture() override {
    feed.cancel();
    controller.reset();
    client.reset();
    async::drainMicrotasks();
  }

  // Starts the room with messaging on and the controller in it; the agent's
  // answers go to the controller.
  chat::ChatThreadController& startController() {
    auto& room = startClient();
    room.messaging().enable();
    EXPECT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    controller = std::make_unique<chat::ChatThreadController>(&room);
    feed = room.listen([this](const RoomEventPtr& event) {
      const auto* received = eventAs<RoomMessageEvent>(event);
      if (!received || received->message().type != "agent-message" || !controller) return;
      try {
        controller->handleAgentMessage(*AgentMessage::fromJson(received->message().message));
      } catch (const std::exception&) {
        // Not an agent message: the controller never sees it.
      }
    });
    return *controller;
  }

  // A thread document with these members, opened through document sync.
  VornDocumentPtr openThread(const std::string& path, const std::vector<std::string>& members) {
    auto document = waitFor(client->sync().open(path, threadTestSchema()));
    const auto& root = document->root();
    root->createChildElement("messages");
    auto list = root->createChildElement("members");
    for (const auto& name : members) list->createChildElement("member", Json{{"name", name}});
    return document;
  }

  // Lets every message sent so far make its round trip through the room.
  void roundTrip() { (void)waitFor(client->sendRequest("test.ping", Json::object())); }

  // The "message" elements of the thread.
  [[nodiscard]] static std::vector<VornElementPtr> messagesOf(VornDocument& document) {
    return document.root()->getElementsByTagName("messages").front()->getElementsByTagName("message");
  }

  void SetUp() override { server.answer("test.ping", std::make_shared<EmptyContent>()); }

  ScopedDocumentRuntime runtime;
  TestMessagingToolkit messaging{host};
  TestSyncToolkit sync{host};
  TestStorageToolkit storage{host};
  std::unique_ptr<chat::ChatThreadController> controller;
  Subscription feed;
};

}  // namespace tandrel::testing
