#pragma once

// The rules a chat thread screen applies to a snapshot before drawing it:
// which pending turns it still shows and which it lists as queued, whether
// the composer must wait for the previous turn to start, the texts that say
// why, which members it keeps listed in the thread document, and the
// snapshot it shows while the document is still opening.

#include "conversation/attachments/file_attachment.h"
#include "conversation/elements/pending_agent_message.h"
#include "conversation/threads/chat_thread_snapshot.h"
#include "tandrel/documents/document_node.h"
#include "tandrel/room/participant.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

inline constexpr std::string_view kPendingMessagesTitle = "Pending messages:";
inline constexpr std::string_view kQueuedInterruptHint =
    "Messages will be processed shortly. Press Esc to interrupt and send now.";
inline constexpr std::string_view kWaitForTurnStartReason =
    "Wait for the previous message to start before sending another one.";
inline constexpr std::string_view kThreadLoadingReason = "Thread is loading.";
inline constexpr std::string_view kThreadReconnectingReason = "Thread is reconnecting.";
inline constexpr std::string_view kUnableToLoadThread = "Unable to load thread";
inline constexpr std::string_view kAttachmentsUploadingReason =
    "Wait for the attachments to finish uploading before sending.";
inline constexpr std::string_view kAttachmentFailedReason = "Remove the attachment that failed to upload before sending.";

// The controller's pending turns of the thread overlaid by the snapshot's
// (same id: the snapshot's wins); kept while awaiting application or while
// no shown element matches them; those already accepted first, then those
// still awaiting acceptance, each group in first-seen order.
[[nodiscard]] std::vector<PendingAgentMessage> combinedPendingMessages(
    const std::vector<PendingAgentMessage>& controllerPending, const ChatThreadSnapshot& snapshot,
    bool showCompletedToolCalls);

// The turns listed under "Pending messages:": while the agent reports a
// status, the combined turn starts and steers the feed does not draw.
[[nodiscard]] std::vector<PendingAgentMessage> queuedPendingMessages(const std::vector<PendingAgentMessage>& combined,
                                                                     const ChatThreadSnapshot& snapshot);
// "ann: hi 2 attachments (waiting for @assistant to come online)".
[[nodiscard]] std::string queuedMessageLine(const PendingAgentMessage& message,
                                            const std::optional<std::string>& agentName);

// The agent's display name for the composer's texts ("agent" without one).
[[nodiscard]] std::string agentDisplayName(const std::optional<std::string>& agentName);
// A turn start was sent and the agent has not started it.
[[nodiscard]] bool waitingForTurnStart(const ChatThreadSnapshot& snapshot,
                                       const std::vector<PendingAgentMessage>& combined);
// "Waiting for <agent> to come online." while a turn waits for its agent.
[[nodiscard]] std::optional<std::string> waitingForAgentLine(const std::vector<PendingAgentMessage>& combined,
                                                             const std::optional<std::string>& agentName);
// A running turn that Escape may interrupt so the queued turns go now.
[[nodiscard]] bool activeTurnCanBeInterrupted(const ChatThreadSnapshot& snapshot,
                                              const std::vector<PendingAgentMessage>& combined);
// Why the attachments cannot be sent yet: one still uploading, or one that
// failed; none when all are stored.
[[nodiscard]] std::optional<std::string> attachmentsNotReadyReason(const std::vector<FileAttachmentPtr>& attachments);

// The text is not blank.
[[nodiscard]] bool hasVisibleStatus(const std::optional<std::string>& statusText);
// Some message element passes the feed's filter.
[[nodiscard]] bool anyThreadMessageShown(const std::vector<VornElementPtr>& messages, bool showCompletedToolCalls);

// Adds a "member" for every participant whose non-empty "name" no
// "members" element lists yet (each element in turn, counting the names
// of the earlier ones); a root without "members" is left alone. The number
// of members written.
int ensureThreadMembers(VornElement& root, const std::vector<ParticipantPtr>& participants);

// What the screen shows before the document is open: the agent (found by
// name as the thread builder does) and what it supports, the controller's
// pending turns; no messages, status or usage.
[[nodiscard]] ChatThreadSnapshotPtr loadingThreadSnapshot(RoomClient& room,
                                                          const std::optional<std::string>& agentName,
                                                          std::vector<PendingAgentMessage> pending);

}  // namespace tandrel::chat
