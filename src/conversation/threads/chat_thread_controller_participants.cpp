// Who takes part in a thread: its document's members, matched by name with
// the room's participants.

#include "conversation/threads/chat_thread_controller.h"

#include "conversation/elements/chat_internal.h"
#include "conversation/status/agent_thread_status_room.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_agents/chat/chat_text.h"

#include <algorithm>
#include <set>

namespace tandrel::chat {

namespace {

// Turns the names in a thread document into room participants. The names read from the "members"
// elements are matched against the local and remote participants, and that online list is narrowed
// by role, protocol and agent name until it holds the recipients of a turn. Nothing is cached:
// each call reads the document and the messaging client again, which lets a waiting send repeat
// the lookup until somebody appears.
std::vector<RemoteParticipantPtr> uniqueById(std::vector<RemoteParticipantPtr> participants) {
  std::set<std::string, std::less<>> seen;
  std::erase_if(participants, [&](const RemoteParticipantPtr& p) { return !seen.insert(p->id()).second; });
  return participants;
}

}  // namespace

std::vector<std::string> ChatThreadController::getParticipantNames(VornDocument& document) const {
  std::vector<std::string> names;
  const auto root = document.root();
  for (const auto& members : root->getElementsByTagName("members")) {
    for (const auto& child : members->children()) {
      const auto* member = child->asElement();
      if (!member) continue;
      const Json* name = member->getAttribute("name");
      // The type test has to come before get_ref, which demands a string. Members without a usable
      // name are skipped, not reported.
      if (!name || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
      const auto& text = name->get_ref<const std::string&>();
      // A linear search instead of a set keeps first-seen order: "Ana", "Bo", "Ana" gives "Ana",
      // "Bo".
      if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
    }
  }
  return names;
}

std::vector<ParticipantPtr> ChatThreadController::getOnlineParticipants(VornDocument& document) const {
  auto& room = requireRoom("Resolving online participants");
  std::vector<ParticipantPtr> online;
  std::set<std::string, std::less<>> seen;
  // Uniqueness goes by id and not by name: two participants who share a name both stay in the
  // list, and matchingRecipients depends on that to notice the ambiguity.
  auto add = [&](const ParticipantPtr& participant) {
    if (seen.insert(participant->id()).second) online.push_back(participant);
  };
  const auto& local = room.localParticipant();
  // The names drive the outer loop, so the result follows the order of the document's members and
  // not that of the room.
  for (const auto& name : getParticipantNames(document)) {
    if (local && participantHasName(*local, name)) add(local);
    for (const auto& remote : room.messaging().remoteParticipants()) {
      if (participantHasName(*remote, name)) add(remote);
    }
  }
  return online;
}

std::vector<std::string> ChatThreadController::getOfflineParticipants(VornDocument& document) const {
  auto& room = requireRoom("Resolving offline participants");
  const auto& local = room.localParticipant();
  const auto& remotes = room.messaging().remoteParticipants();
  std::vector<std::string> offline;
  for (const auto& name : getParticipantNames(document)) {
    // The local participant's own name counts as present even when no remote participant carries
    // it.
    if (local && participantHasName(*local, name)) continue;
    if (std::none_of(remotes.begin(), remotes.end(), [&](const auto& remote) { return participantHasName(*remote, name); })) {
      offline.push_back(name);
    }
  }
  return offline;
}

std::vector<RemoteParticipantPtr> ChatThreadController::onlineAgents(VornDocument& document,
                                                                     const std::optional<std::string>& agentName,
                                                                     bool speakingAgentMessages) const {
  // When cleaning leaves no name, the name filter below is off and agents of any name pass.
  const auto wanted = chatCleanText(agentName);
  std::vector<RemoteParticipantPtr> agents;
  for (const auto& participant : getOnlineParticipants(document)) {
    // The online list can hold the local participant too; the cast drops whatever is not a remote
    // participant.
    auto remote = std::dynamic_pointer_cast<RemoteParticipant>(participant);
    // The room gives the role; a participant cannot claim it by its name.
    if (!remote || remote->role() != "agent") continue;
    if (speakingAgentMessages && !supportsAgentMessages(*remote)) continue;
    if (wanted && !participantHasName(*remote, *wanted)) continue;
    agents.push_back(std::move(remote));
  }
  return agents;
}

std::vector<RemoteParticipantPtr> ChatThreadController::getAgentParticipants(
    VornDocument& document, const std::optional<std::string>& agentName) const {
  return onlineAgents(document, agentName, true);
}

// Called once at the start of a send and again on messaging changes while the send waits. An empty
// result means that nobody suitable is online yet, while an exception means that waiting would not
// help. The older branch compares recipientName as given, so callers pass it already cleaned.
std::vector<RemoteParticipantPtr> ChatThreadController::matchingRecipients(
    const std::optional<std::string>& recipientName, VornDocument& document, bool speaksAgentMessages) const {
  std::vector<RemoteParticipantPtr> recipients;
  if (speaksAgentMessages) {
    recipients = getAgentParticipants(document, recipientName);
  } else {
    for (const auto& participant : getOnlineParticipants(document)) {
      auto remote = std::dynamic_pointer_cast<RemoteParticipant>(participant);
      if (!remote || (recipientName && !participantHasName(*remote, *recipientName))) continue;
      recipients.push_back(std::move(remote));
    }
  }
  // The count below must be of distinct ids, or one participant listed twice would look like two
  // who share a name.
  recipients = uniqueById(std::move(recipients));
  // A name is no identity: the message must not go to whoever else chose it.
  if (recipientName && recipients.size() > 1) {
    // With ids "a1" and "b2" the text reads "(a1, b2)". Without a recipient name several
    // recipients are normal and this check does not apply.
    std::string ids;
    for (const auto& recipient : recipients) ids += (ids.empty() ? "" : ", ") + recipient->id();
    throw StateError("More than one participant is named '" + *recipientName + "' (" + ids +
                     "), so the message was sent to none of them.");
  }
  return recipients;
}

}  // namespace tandrel::chat
