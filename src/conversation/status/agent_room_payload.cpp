/*
 * Decodes the agent message in a room message's body, with a second attempt for tool-call messages
 * that lack certain keys. The entry point picks the map to read and tries it as it stands; if that
 * fails, the legacy function fills the gaps in a copy and decodes again. Decoding errors end as
 * nullptr.
 */
#include "conversation/status/agent_room_payload.h"

#include "tandrel_agents/messages/agent_message_kinds.h"

#include <array>
#include <exception>
#include <span>
#include <string_view>

namespace tandrel::chat {

namespace {

// Decoding is all or nothing; what an agent sends that no kind reads is no
// agent message.
AgentMessagePtr decoded(const Json& payload) {
  try {
    return AgentMessage::fromJson(payload);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// An empty span means that the type has no legacy form. The arrays are static, so the returned
// span stays valid after the call.
std::span<const std::string_view> legacyMissingKeys(std::string_view type) {
  static constexpr std::array<std::string_view, 1> kTurn{"turn_id"};
  static constexpr std::array<std::string_view, 3> kCallState{"turn_id", "toolkit", "tool"};
  if (type == AgentToolCallArgumentsDelta::kType || type == AgentToolCallEnded::kType) return kTurn;
  if (type == AgentToolCallPending::kType || type == AgentToolCallInProgress::kType ||
      type == AgentToolCallStarted::kType) {
    return kCallState;
  }
  return {};
}

}  // namespace

AgentMessagePtr legacyAgentStatusMessageFromPayload(const Json& payload) {
  const auto type = payload.find("type");
  if (type == payload.end() || !type->is_string()) return nullptr;
  const auto keys = legacyMissingKeys(type->get_ref<const std::string&>());
  if (keys.empty()) return nullptr;
  Json filled = payload;
  for (const std::string_view key : keys) {
    // Only absent keys are filled: a "turn_id" that is present keeps its value, even null, while a
    // missing "tool" becomes "".
    if (!filled.contains(key)) filled[std::string(key)] = "";
  }
  return decoded(filled);
}

AgentMessagePtr agentMessageFromRoomPayload(const Json& body) {
  if (!body.is_object()) return nullptr;
  const Json* candidate = &body;
  const auto type = body.find("type");
  if (type == body.end() || !type->is_string()) {
    const auto payload = body.find("payload");
    if (payload == body.end()) return nullptr;
    candidate = &*payload;
  }
  if (!candidate->is_object()) return nullptr;
  // The strict reading comes first, so a complete message is decoded without the copy.
  if (auto message = decoded(*candidate)) return message;
  return legacyAgentStatusMessageFromPayload(*candidate);
}

}  // namespace tandrel::chat
