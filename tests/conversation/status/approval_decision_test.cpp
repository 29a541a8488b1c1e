// Approve and Reject sent to the thread's agent through the test room
// server: only agent participants (only the named one when the thread's
// agent is known), each in the form it reads, with exact bodies; nothing
// sent without an agent or, for agents that read agent messages, without
// the thread's turn; a refused send fails the decision after the others
// went out.

#include "conversation/status/approval_decision.h"

#include "agent_status_tracking.h"
#include "support/chat_scripted_room_agent.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/services/messaging_client.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace approval_tests {

using testing::ScriptedRoomAgent;
using testing::pumpUntil;

constexpr const char* kThread = "threads/fix.thread";

class ApprovalDecisionTest : public testing::RoomClientFixture {
protected:
  RoomClient& startRoom() {
    auto& room = startClient();
    room.messaging().enable();
    EXPECT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    feed = test::trackAgentThreadStatus(room, statusChanges);
    agent.join(connection(0));
    legacy.join(connection(0));
    bob.join(connection(0));
    EXPECT_TRUE(pumpUntil([&] { return room.messaging().remoteParticipants().size() == 3; }));
    return room;
  }
  ~ApprovalDecisionTest() override { feed.cancel(); }

  void reportTurn(const std::string& turn) {
    agent.push({{"payload",
                 {{"type", "tandrel.agent.thread.status"},
                  {"message_id", "s-" + turn},
                  {"thread_id", kThread},
                  {"status", "Waiting for approval"},
                  {"turn_id", turn}}}},
               &connection(0));
    const int before = statusChanges;
    ASSERT_TRUE(pumpUntil([&] { return statusChanges > before; }));
  }

  testing::TestMessagingToolkit messaging{host};
  ScriptedRoomAgent agent{messaging};
  ScriptedRoomAgent legacy{messaging, {.id = "legacy-1", .name = "Legacy",
                                       .attributes = {{"supports_agent_messages", nullptr}}}};
  ScriptedRoomAgent bob{messaging, {.id = "bob-1", .name = "Bob", .role = "user",
                                    .attributes = {{"supports_agent_messages", true}}}};
  Subscription feed;
  int statusChanges = 0;
};

TEST_F(ApprovalDecisionTest, EachAgentOfTheThreadGetsTheFormItReads) {
  auto& room = startRoom();
  reportTurn("turn-7");

  // The thread's agent unknown: every agent, none of the people.
  testing::waitFor(sendApprovalDecision(room, {kThread, std::nullopt, "call-9", true}));
  ASSERT_EQ(agent.receivedOf("agent-message").size(), 1u);
  EXPECT_EQ(agent.receivedOf("agent-message")[0].message.dump(),
            R"({"type":"tandrel.agent.tool_call.approve","thread_id":"threads/fix.thread","turn_id":"turn-7",)"
            R"("item_id":"call-9"})");
  ASSERT_EQ(legacy.received().size(), 1u);
  EXPECT_EQ(legacy.received()[0].type, "approved");
  EXPECT_EQ(legacy.received()[0].message.dump(), R"({"path":"threads/fix.thread","approval_id":"call-9"})");
  EXPECT_TRUE(bob.received().empty());

  // The thread's agent named: only it.
  testing::waitFor(sendApprovalDecision(room, {kThread, QStringLiteral(" Legacy "), "call-9", false}));
  ASSERT_EQ(legacy.received().size(), 2u);
  EXPECT_EQ(legacy.received()[1].type, "rejected");
  EXPECT_EQ(agent.receivedOf("agent-message").size(), 1u);
  // The scripted agent ran the approved call and ended its turn; the next
  // decision names the turn the agent reports then.
  reportTurn("turn-8");
  testing::waitFor(sendApprovalDecision(room, {kThread, QStringLiteral("Agent"), "call-10", false}));
  ASSERT_EQ(agent.receivedOf("agent-message").size(), 2u);
  EXPECT_EQ(agent.receivedOf("agent-message")[1].message.dump(),
            R"({"type":"tandrel.agent.tool_call.reject","thread_id":"threads/fix.thread","turn_id":"turn-8",)"
            R"("item_id":"call-10"})");
  EXPECT_EQ(legacy.received().size(), 2u);
  EXPECT_TRUE(bob.received().empty());
}

TEST_F(ApprovalDecisionTest, NothingGoesWithoutAnAgentOrATurnAndARefusalIsReported) {
  auto& room = startRoom();
  const auto notSent = [](const async::Future<void>& future) {
    pumpUntil([&] { return future.isDone(); });
    return future.hasError() && errorAs<ApprovalNotSentError>(future.error()) != nullptr;
  };
  // Bob is no agent; nobody is called Nobody.
  EXPECT_TRUE(notSent(sendApprovalDecision(room, {kThread, QStringLiteral("Bob"), "call-1", true})));
  EXPECT_TRUE(notSent(sendApprovalDecision(room, {kThread, QStringLiteral("Nobody"), "call-1", true})));
  // No turn yet: the agent that reads agent messages cannot be answered,
  // and so nothing goes, not even to the older agent.
  EXPECT_TRUE(notSent(sendApprovalDecision(room, {kThread, std::nullopt, "call-1", true})));
  EXPECT_TRUE(agent.received().empty());
  EXPECT_TRUE(legacy.received().empty());
  // The older agent alone needs no turn.
  testing::waitFor(sendApprovalDecision(room, {kThread, QStringLiteral("Legacy"), "call-1", true}));
  EXPECT_EQ(legacy.received().size(), 1u);

  reportTurn("turn-8");
  agent.failSends = "agent busy";
  const auto refused = sendApprovalDecision(room, {kThread, std::nullopt, "call-2", true});
  EXPECT_EQ(testing::errorOf(refused), "agent busy");
  EXPECT_EQ(legacy.received().size(), 2u);  // the other send still went out
}

}  // namespace approval_tests
}  // namespace tandrel::chat
