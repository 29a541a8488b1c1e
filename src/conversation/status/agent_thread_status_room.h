#pragma once

// The agent thread status of a room: each room client has one status store,
// made on first use and released when the room client is destroyed, and a
// thread's resolved status joins what the store knows with what the room's
// agent participants advertise.

#include "conversation/status/agent_thread_status_store.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {
class AgentMessage;
class Participant;
class RoomClient;
}  // namespace tandrel

namespace tandrel::chat {

// The room client's store. It lives until the room client is destroyed (a
// closed client keeps it: nothing more arrives there, and its views may
// still read it); a holder of the pointer keeps it alive longer.
[[nodiscard]] std::shared_ptr<AgentThreadMessageStatusStore> agentThreadMessageStatusStore(RoomClient& room);

// `apply` on the room's store.
bool trackAgentThreadStatusMessage(const AgentMessage& message, RoomClient& room);

// The thread's status from the room's store; the thread speaks agent
// messages when a remote participant (only those whose "name" is the
// agent's, when one is given) advertises it, or the store knows the thread.
// The participants are read as they are at the call.
[[nodiscard]] ChatThreadStatusState resolveChatThreadStatus(const std::optional<std::string>& agentName,
                                                            std::string_view path, RoomClient& room);

// The participant's "supports_agent_messages" attribute is the boolean true.
[[nodiscard]] bool supportsAgentMessages(const Participant& participant);
// Its "supports_mcp" attribute is the boolean true.
[[nodiscard]] bool supportsMcp(const Participant& participant);

}  // namespace tandrel::chat
