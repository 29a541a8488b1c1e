// The agent thread status of a room client against the test room server:
// what the room's agent participants advertise, read as they are at the
// call, joined with the store that the agent's messages fill; one store per
// room client, gone with it.

#include "conversation/status/agent_thread_status_room.h"

#include "conversation/status/agent_room_payload.h"
#include "support/chat_scripted_room_agent.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/services/messaging_client.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::ScriptedRoomAgent;
using testing::pumpUntil;

constexpr const char* kRoomThread = ".threads/Agent/main.thread";

class AgentThreadStatusRoomTest : public testing::RoomClientFixture {
protected:
  RoomClient& startRoom() {
    auto& room = startClient();
    room.messaging().enable();
    EXPECT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    // What the thread builder does with every "agent-message".
    feed = room.listen([this, &room](const RoomEventPtr& event) {
      const auto* received = eventAs<RoomMessageEvent>(event);
      if (!received || received->message().type != "agent-message") return;
      if (const auto message = agentMessageFromRoomPayload(received->message().message)) {
        if (trackAgentThreadStatusMessage(*message, room)) ++changes;
      }
    });
    return room;
  }
  ~AgentThreadStatusRoomTest() override { feed.cancel(); }

  testing::TestMessagingToolkit messaging{host};
  Subscription feed;
  int changes = 0;
};

TEST_F(AgentThreadStatusRoomTest, AdvertisedSupportAndTheStoreDecideTogether) {
  auto& room = startRoom();
  ScriptedRoomAgent agent(messaging);
  ScriptedRoomAgent bob(messaging, {.id = "bob-1", .name = "Bob", .role = "user",
                                    .attributes = {{"supports_agent_messages", "true"}}});
  agent.join(connection(0));
  bob.join(connection(0));
  ASSERT_TRUE(pumpUntil([&] { return room.messaging().remoteParticipants().size() == 2; }));

  EXPECT_TRUE(resolveChatThreadStatus(std::nullopt, kRoomThread, room).supportsAgentMessages);
  EXPECT_TRUE(resolveChatThreadStatus("  ", kRoomThread, room).supportsAgentMessages);
  EXPECT_TRUE(resolveChatThreadStatus("Agent", kRoomThread, room).supportsAgentMessages);
  // Only the boolean true counts.
  EXPECT_FALSE(resolveChatThreadStatus("Bob", kRoomThread, room).supportsAgentMessages);
  EXPECT_FALSE(resolveChatThreadStatus("Nobody", kRoomThread, room).supportsAgentMessages);
  EXPECT_TRUE(supportsMcp(*room.messaging().remoteParticipants().front()));

  // The agent's status, sent under "payload", makes the thread known.
  agent.push({{"payload",
               {{"type", "tandrel.agent.thread.status"},
                {"message_id", "s-1"},
                {"thread_id", kRoomThread},
                {"status", "Thinking"}}}},
             &connection(0));
  ASSERT_TRUE(pumpUntil([&] { return changes == 1; }));
  const ChatThreadStatusState state = resolveChatThreadStatus("Bob", kRoomThread, room);
  EXPECT_TRUE(state.supportsAgentMessages);
  EXPECT_EQ(state.status, "Thinking");
  EXPECT_EQ(state.mode, "busy");
  EXPECT_EQ(state.startedAt, clock.now());

  // An older agent's tool call without "turn_id", "toolkit" or "tool".
  agent.push({{"type", "tandrel.agent.tool_call.arguments_delta"},
              {"message_id", "d-1"},
              {"thread_id", kRoomThread},
              {"item_id", "call-1"},
              {"delta", "*** Begin Patch\n"}},
             &connection(0));
  ASSERT_TRUE(pumpUntil([&] { return changes == 2; }));
  EXPECT_EQ(resolveChatThreadStatus(std::nullopt, kRoomThread, room).totalBytes, 16);

  // Participants are read at the call.
  agent.leave(connection(0));
  ASSERT_TRUE(pumpUntil([&] { return room.messaging().remoteParticipants().size() == 1; }));
  EXPECT_FALSE(resolveChatThreadStatus("Agent", "threads/other.thread", room).supportsAgentMessages);
  EXPECT_TRUE(resolveChatThreadStatus("Agent", kRoomThread, room).supportsAgentMessages);
}

TEST_F(AgentThreadStatusRoomTest, OneStorePerRoomClientGoneWithIt) {
  auto& room = startRoom();
  auto other = std::make_unique<RoomClient>(factoryFor({server.url()}));
  std::weak_ptr<AgentThreadMessageStatusStore> first = agentThreadMessageStatusStore(room);
  std::weak_ptr<AgentThreadMessageStatusStore> second = agentThreadMessageStatusStore(*other);
  EXPECT_EQ(first.lock(), agentThreadMessageStatusStore(room));
  EXPECT_NE(first.lock(), second.lock());
  first.lock()->clearThread("x");  // a store is usable before anything arrived

  // A closed client keeps its store: its views may still read it.
  room.dispose();
  EXPECT_FALSE(first.expired());
  EXPECT_EQ(first.lock(), agentThreadMessageStatusStore(room));
  feed.cancel();
  client.reset();
  EXPECT_TRUE(first.expired());
  // A client that never started goes the same way.
  other.reset();
  EXPECT_TRUE(second.expired());

  // A new client gets a new, empty store.
  auto& next = makeClient();
  EXPECT_FALSE(agentThreadMessageStatusStore(next)->hasThread(kRoomThread));
}

}  // namespace
}  // namespace tandrel::chat
