#pragma once

// The agent message in the body of an "agent-message" room message. Agents
// put it in the body itself or under "payload"; older agents leave out
// "turn_id", "toolkit" or "tool" in their tool-call messages, which are read
// with those keys empty.

#include "core/json.h"
#include "tandrel_agents/messages/agent_message.h"

namespace tandrel::chat {

// The body when it is a map with a text "type", else its "payload" map;
// nullptr when neither decodes (never throws).
[[nodiscard]] AgentMessagePtr agentMessageFromRoomPayload(const Json& body);

// A tool-call message ("arguments_delta", "pending", "in_progress",
// "started", "ended") decoded with its missing keys filled with empty text;
// nullptr for any other type or when it still does not decode.
[[nodiscard]] AgentMessagePtr legacyAgentStatusMessageFromPayload(const Json& payload);

}  // namespace tandrel::chat
