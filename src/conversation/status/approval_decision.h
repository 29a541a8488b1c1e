#pragma once

// The user's Approve or Reject of a tool call an agent waits for, sent to
// the thread's agent: every remote participant of role "agent" (only those
// whose "name" is the thread's agent's, when the feed knows it). Each
// recipient gets the form it reads: an agent message when it advertises
// agent messages (which needs the thread's current turn), the older
// "approved" / "rejected" message otherwise.

#include "async/future.h"
#include "core/errors.h"
#include "tandrel/room/participant.h"

#include <QString>

#include <optional>
#include <vector>

namespace tandrel {
class MessagingClient;
class RoomClient;
}  // namespace tandrel

namespace tandrel::chat {

struct ApprovalDecision {
  QString threadPath;
  std::optional<QString> agentName;
  QString decisionId;
  bool approve = true;
};

// Nothing was sent: no agent to send it to, or no turn to name.
class ApprovalNotSentError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "ApprovalNotSentError"; }
};

// The thread's agents among the remote participants, in table order.
[[nodiscard]] std::vector<RemoteParticipantPtr> approvalRecipients(const MessagingClient& messaging,
                                                                   const std::optional<QString>& agentName);

// Sends to every recipient at once and completes when all sends have
// finished; fails with the first failure, or with ApprovalNotSentError
// before sending anything.
[[nodiscard]] async::Future<void> sendApprovalDecision(RoomClient& room, const ApprovalDecision& decision);

}  // namespace tandrel::chat
