#pragma once

// What the thread builder does with every "agent-message" the room
// delivers: the room's agent thread status store follows the agent, so that
// a test sees the thread's turn as the application would.

#include "conversation/status/agent_room_payload.h"
#include "conversation/status/agent_thread_status_room.h"
#include "core/subscription.h"
#include "tandrel/client/room_client.h"

namespace tandrel::chat::test {

// Counts the changes the agent's messages made to the store in `changes`.
[[nodiscard]] inline Subscription trackAgentThreadStatus(RoomClient& room, int& changes) {
  return room.listen([&room, &changes](const RoomEventPtr& event) {
    const auto* received = eventAs<RoomMessageEvent>(event);
    if (!received || received->message().type != "agent-message") return;
    if (const auto message = agentMessageFromRoomPayload(received->message().message)) {
      if (trackAgentThreadStatusMessage(*message, room)) ++changes;
    }
  });
}

}  // namespace tandrel::chat::test
