#include "conversation/status/agent_thread_status_room.h"

#include "conversation/elements/chat_internal.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/participant.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_agents/chat/chat_text.h"

#include <unordered_map>

namespace tandrel::chat {

namespace {

using StoreMap = std::unordered_map<const RoomClient*, std::shared_ptr<AgentThreadMessageStatusStore>>;

// Never destroyed, so that a room client outliving the process's statics
// still finds it when it goes.
StoreMap& stores() {
  static auto* map = new StoreMap();
  return *map;
}

// Handed to the room client as the capture of a listener that does nothing:
// the room client destroys its listeners with itself, and so this. The entry
// goes then, before another client can be made at the same address.
class StoreRelease final {
public:
  explicit StoreRelease(const RoomClient* room) : room_(room) {}
  ~StoreRelease() { stores().erase(room_); }
  StoreRelease(const StoreRelease&) = delete;
  StoreRelease& operator=(const StoreRelease&) = delete;

private:
  const RoomClient* room_;
};

bool attributeIsTrue(const Participant& participant, std::string_view name) {
  const auto value = participant.getAttribute(name);
  return value && value->is_boolean() && value->get<bool>();
}

}  // namespace

std::shared_ptr<AgentThreadMessageStatusStore> agentThreadMessageStatusStore(RoomClient& room) {
  auto& map = stores();
  if (const auto it = map.find(&room); it != map.end()) return it->second;
  auto store = std::make_shared<AgentThreadMessageStatusStore>();
  map.emplace(&room, store);
  auto release = std::make_shared<StoreRelease>(&room);
  room.addListener([release] {}).release();
  return store;
}

bool trackAgentThreadStatusMessage(const AgentMessage& message, RoomClient& room) {
  return agentThreadMessageStatusStore(room)->apply(message);
}

ChatThreadStatusState resolveChatThreadStatus(const std::optional<std::string>& agentName, std::string_view path,
                                              RoomClient& room) {
  const auto wanted = chatCleanText(agentName);
  bool supports = false;
  for (const auto& participant : room.messaging().remoteParticipants()) {
    if (wanted && !participantHasName(*participant, *wanted)) continue;
    if (supportsAgentMessages(*participant)) {
      supports = true;
      break;
    }
  }
  return resolveChatThreadStatusFromStore(path, *agentThreadMessageStatusStore(room), supports);
}

bool supportsAgentMessages(const Participant& participant) {
  return attributeIsTrue(participant, "supports_agent_messages");
}

bool supportsMcp(const Participant& participant) { return attributeIsTrue(participant, "supports_mcp"); }

}  // namespace tandrel::chat
