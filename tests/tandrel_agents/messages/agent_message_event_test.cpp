/*
 * Checks the event that wraps a decoded message with a time of its own and optional attached
 * bytes. The payload is the message's JSON with the event's time in place of the message's.
 * Replacing the message keeps time and attachment, then calls the listeners in the order they were
 * added, as long as their subscriptions have not been cancelled.
 */
#include "tandrel_agents/messages/agent_message_event.h"

#include "agent_test_support.h"

#include "tandrel_agents/messages/agent_message_kinds.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel {
namespace {

using testing::decode;

TEST(AgentMessageEvent, TimeDefaultsToTheMessageAndPayloadCarriesTheEventTime) {
  auto message = decode(R"({"type":"tandrel.agent.turn.ended","message_id":"m","created_at":"2025-01-02T03:04:05Z",)"
                        R"("thread_id":"t","turn_id":"u"})");
  AgentMessageEvent plain(message);
  EXPECT_EQ(plain.createdAt(), message->createdAt());
  EXPECT_FALSE(plain.attachment());

  // One second and 7 microseconds later: 05.000000 becomes 06.000007, so a loss of precision would
  // show.
  const Timestamp later = Timestamp::fromMicros(message->createdAt().micros() + 1'000'007);
  AgentMessageEvent timed(message, later, QByteArray("pcm"));
  EXPECT_EQ(timed.attachment(), QByteArray("pcm"));
  EXPECT_EQ(json::dump(timed.payload()),
            R"({"type":"tandrel.agent.turn.ended","message_id":"m","created_at":"2025-01-02T03:04:06.000007Z",)"
            R"("thread_id":"t","turn_id":"u"})");
  // The message keeps its own time.
  EXPECT_EQ(message->toJson()["created_at"], "2025-01-02T03:04:05.000Z");
}

TEST(AgentMessageEvent, ReplaceMessageKeepsTimeAndAttachmentAndNotifiesInOrder) {
  auto first = decode(R"({"type":"tandrel.agent.text_content.delta","thread_id":"t","turn_id":"u","item_id":"i","text":"He"})");
  auto event = AgentMessageEvent::create(first, Timestamp::fromMillis(5), QByteArray("a"));
  std::vector<int> calls;
  // Declared ahead of the first listener so that its lambda can cancel it; it is assigned before
  // any notification runs.
  Subscription second;
  Subscription one = event->addListener([&] {
    calls.push_back(1);
    second.cancel();  // a listener removed during the pass is not called
  });
  second = event->addListener([&] { calls.push_back(2); });
  Subscription third = event->addListener([&] { calls.push_back(3); });

  event->replaceMessage(first->withFields(Json{{"text", "Hello"}}));
  // Listener 2 was cancelled by listener 1 during this same pass, which leaves 1 and 3.
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  EXPECT_EQ(event->message()->as<AgentTextContentDelta>()->text(), "Hello");
  EXPECT_EQ(event->createdAt(), Timestamp::fromMillis(5));
  EXPECT_EQ(event->attachment(), QByteArray("a"));

  third.cancel();
  one.cancel();
  event->replaceMessage(first);
  // With all three subscriptions cancelled, the second replacement adds no call.
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
}  // namespace tandrel
