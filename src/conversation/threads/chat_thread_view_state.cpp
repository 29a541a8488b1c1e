/*
 * Derives what a thread screen shows and allows from a snapshot, the controller's pending messages
 * and the attachments. combinedPendingMessages comes first: its result feeds the queue, the
 * waiting texts and the interrupt check, which therefore agree on what is still pending. The
 * functions keep no state between calls, and ensureThreadMembers is the one that writes to the
 * document.
 */
#include "conversation/threads/chat_thread_view_state.h"

#include "conversation/elements/chat_internal.h"
#include "conversation/status/agent_thread_status_room.h"
#include "conversation/threads/thread_feed_rows.h"
#include "conversation/tool_calls/tool_call_summary_text.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"

#include <algorithm>
#include <set>

namespace tandrel::chat {
namespace {

constexpr std::string_view kTurnStart = "tandrel.agent.turn.start";
constexpr std::string_view kTurnSteer = "tandrel.agent.turn.steer";

// An element the feed filter hides does not count as a match, so its pending message stays listed
// rather than vanishing from the screen altogether.
bool matchesShownElement(const std::vector<VornElementPtr>& messages, const PendingAgentMessage& message,
                         bool showCompletedToolCalls) {
  return std::any_of(messages.begin(), messages.end(), [&](const VornElementPtr& element) {
    return element && shouldRenderThreadMessageElement(*element, showCompletedToolCalls) &&
           threadMessageMatchesPendingAgentMessage(*element, message);
  });
}

// An empty name is treated like a missing one, so it is neither counted as listed nor written. The
// result is a copy and does not depend on the attribute's lifetime.
std::optional<std::string> memberName(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const auto& name = value->get_ref<const std::string&>();
  if (name.empty()) return std::nullopt;
  return name;
}

// The agent of the thread, as the thread builder finds it.
RemoteParticipantPtr threadAgent(RoomClient& room, const std::optional<std::string>& agentName) {
  for (const auto& participant : room.messaging().remoteParticipants()) {
    if (agentName) {
      if (participantHasName(*participant, *agentName)) return participant;
      // With a name given, the search never falls back to a participant without one; that rule
      // below applies only when no agent name is set.
      continue;
    }
    const auto name = participant->getAttribute("name");
    if (!name || name->is_null()) return participant;
  }
  return nullptr;
}

}  // namespace

bool hasVisibleStatus(const std::optional<std::string>& statusText) { return statusText && !isBlank(*statusText); }

bool anyThreadMessageShown(const std::vector<VornElementPtr>& messages, bool showCompletedToolCalls) {
  return std::any_of(messages.begin(), messages.end(), [&](const VornElementPtr& element) {
    return element && shouldRenderThreadMessageElement(*element, showCompletedToolCalls);
  });
}

// Works in two passes: merge by id, then filter and split. With a and b from the controller and b
// and c from the snapshot, the merge gives a, b, c with the snapshot's b in the controller's
// place. If a still awaits acceptance and all are kept, the result is b, c, a.
std::vector<PendingAgentMessage> combinedPendingMessages(const std::vector<PendingAgentMessage>& controllerPending,
                                                         const ChatThreadSnapshot& snapshot,
                                                         bool showCompletedToolCalls) {
  std::vector<PendingAgentMessage> byId;
  auto put = [&](const PendingAgentMessage& message) {
    // A linear search keeps first-seen order without a separate index; a repeated id within one
    // source is replaced in place as well.
    auto it = std::find_if(byId.begin(), byId.end(), [&](const auto& m) { return m.id == message.id; });
    if (it == byId.end()) {
      byId.push_back(message);
    } else {
      *it = message;
    }
  };
  for (const auto& message : controllerPending) put(message);
  for (const auto& message : snapshot.pendingAgentMessages) put(message);

  std::vector<PendingAgentMessage> accepted;
  std::vector<PendingAgentMessage> awaiting;
  for (auto& message : byId) {
    // Decided before the message is moved into its group. Awaiting application overrides a match,
    // so such a message is kept even when a shown element already corresponds to it.
    const bool keep = message.awaitingApplication ||
                      !matchesShownElement(*snapshot.messages, message, showCompletedToolCalls);
    if (!keep) continue;
    (message.awaitingAcceptance ? awaiting : accepted).push_back(std::move(message));
  }
  accepted.insert(accepted.end(), std::make_move_iterator(awaiting.begin()), std::make_move_iterator(awaiting.end()));
  return accepted;
}

std::vector<PendingAgentMessage> queuedPendingMessages(const std::vector<PendingAgentMessage>& combined,
                                                       const ChatThreadSnapshot& snapshot) {
  std::vector<PendingAgentMessage> queued;
  // A status of white space alone counts as none, which leaves the queue empty however many turns
  // are pending.
  if (!hasVisibleStatus(snapshot.statusText)) return queued;
  for (const auto& message : combined) {
    if (message.type != kTurnStart && message.type != kTurnSteer) continue;
    // The feed already draws this one, so listing it would show it twice.
    if (pendingAgentMessageIsOptimisticallyRendered(*snapshot.messages, message)) continue;
    queued.push_back(message);
  }
  return queued;
}

std::string agentDisplayName(const std::optional<std::string>& agentName) {
  return displayParticipantName(agentName ? *agentName : std::string("agent"));
}

// Joins only the parts that have content with single spaces, so an absent sender or blank text
// leaves no gap. One attachment with neither gives "1 attachment"; a message with no parts gives
// an empty line.
std::string queuedMessageLine(const PendingAgentMessage& message, const std::optional<std::string>& agentName) {
  std::vector<std::string> parts;
  if (message.senderName) {
    const auto sender = displayParticipantName(*message.senderName);
    if (!sender.empty()) parts.push_back(sender + ":");
  }
  if (const auto text = trimWhiteSpace(message.text); !text.empty()) parts.emplace_back(text);
  if (const auto count = message.attachments.size(); count > 0) {
    parts.push_back(std::to_string(count) + (count == 1 ? " attachment" : " attachments"));
  }
  if (message.awaitingAgentOnline) parts.push_back("(waiting for @" + agentDisplayName(agentName) + " to come online)");
  std::string line;
  for (const auto& part : parts) {
    if (!line.empty()) line += ' ';
    line += part;
  }
  return line;
}

// Steers do not count, and once the snapshot has a turn id the wait is over even if a start is
// still pending.
bool waitingForTurnStart(const ChatThreadSnapshot& snapshot, const std::vector<PendingAgentMessage>& combined) {
  return snapshot.supportsAgentMessages && !snapshot.turnId &&
         std::any_of(combined.begin(), combined.end(), [](const auto& m) { return m.type == kTurnStart; });
}

std::optional<std::string> waitingForAgentLine(const std::vector<PendingAgentMessage>& combined,
                                               const std::optional<std::string>& agentName) {
  if (std::none_of(combined.begin(), combined.end(), [](const auto& m) { return m.awaitingAgentOnline; })) {
    return std::nullopt;
  }
  return "Waiting for " + agentDisplayName(agentName) + " to come online.";
}

// Any combined message is enough, whether or not the queue lists it.
bool activeTurnCanBeInterrupted(const ChatThreadSnapshot& snapshot, const std::vector<PendingAgentMessage>& combined) {
  return snapshot.supportsAgentMessages && snapshot.turnId && !combined.empty();
}

std::optional<std::string> attachmentsNotReadyReason(const std::vector<FileAttachmentPtr>& attachments) {
  bool uploading = false;
  for (const auto& attachment : attachments) {
    // A failure returns at once while an unfinished upload is only noted, so the failure is
    // reported even when it comes after one still uploading. An empty list gives no reason.
    if (attachment->status() == UploadStatus::failed) return std::string(kAttachmentFailedReason);
    if (attachment->status() != UploadStatus::completed) uploading = true;
  }
  if (uploading) return std::string(kAttachmentsUploadingReason);
  return std::nullopt;
}

int ensureThreadMembers(VornElement& root, const std::vector<ParticipantPtr>& participants) {
  // Shared by all "members" elements and filled as the loop goes. If the first lists ann and the
  // second bob, participants ann and bob lead to bob being written into the first, as the second
  // has not been read yet; the result is 1.
  std::set<std::string> present;
  int written = 0;
  for (const auto& members : root.getElementsByTagName("members")) {
    for (const auto& member : members->children()) {
      const auto* element = member ? member->asElement() : nullptr;
      if (!element) continue;
      if (auto name = memberName(element->getAttribute("name"))) present.insert(std::move(*name));
    }
    for (const auto& participant : participants) {
      if (!participant) continue;
      const auto value = participant->getAttribute("name");
      auto name = memberName(value ? &*value : nullptr);
      if (!name || present.contains(*name)) continue;
      // The name is written before the next line moves it into the set. That insertion also keeps
      // two participants with the same name from being written twice.
      members->createChildElement("member", Json{{"name", *name}});
      present.insert(std::move(*name));
      ++written;
    }
  }
  return written;
}

ChatThreadSnapshotPtr loadingThreadSnapshot(RoomClient& room, const std::optional<std::string>& agentName,
                                            std::vector<PendingAgentMessage> pending) {
  auto snapshot = std::make_shared<ChatThreadSnapshot>();
  // Without a matching agent the flags keep their false defaults and nobody is listed as online;
  // the pending messages are still carried over.
  if (auto agent = threadAgent(room, agentName)) {
    snapshot->agentOnline = true;
    snapshot->supportsAgentMessages = supportsAgentMessages(*agent);
    snapshot->supportsMcp = supportsMcp(*agent);
    // Comes last because it moves the agent away, after the support checks have read it.
    snapshot->onlineParticipants.push_back(std::move(agent));
  }
  snapshot->pendingAgentMessages = std::move(pending);
  return snapshot;
}

}  // namespace tandrel::chat
