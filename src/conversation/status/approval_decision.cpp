/*
 * Turns the user's answer to a pending tool call into one message per matching agent. Recipients
 * are picked first, then the thread's turn is looked up if at least one of them takes agent
 * messages, and only after both checks does the first send start, so a missing recipient or turn
 * fails with nothing sent. The sends are then started together and awaited by a coroutine that the
 * caller holds as the returned future.
 */
#include "conversation/status/approval_decision.h"

#include "conversation/status/agent_thread_status_room.h"
#include "core/json.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"

namespace tandrel::chat {

namespace {

std::optional<QString> participantName(const Participant& participant) {
  const auto name = participant.getAttribute("name");
  if (!name || !name->is_string()) return std::nullopt;
  return QString::fromStdString(name->get<std::string>()).trimmed();
}

Json agentMessageBody(const ApprovalDecision& decision, const std::string& turnId) {
  Json body = Json::object();
  body["type"] = decision.approve ? "tandrel.agent.tool_call.approve" : "tandrel.agent.tool_call.reject";
  body["thread_id"] = decision.threadPath.toStdString();
  body["turn_id"] = turnId;
  body["item_id"] = decision.decisionId.toStdString();
  return body;
}

Json olderBody(const ApprovalDecision& decision) {
  Json body = Json::object();
  body["path"] = decision.threadPath.toStdString();
  body["approval_id"] = decision.decisionId.toStdString();
  return body;
}

}  // namespace

std::vector<RemoteParticipantPtr> approvalRecipients(const MessagingClient& messaging,
                                                     const std::optional<QString>& agentName) {
  const QString wanted = agentName.value_or(QString()).trimmed();
  std::vector<RemoteParticipantPtr> recipients;
  for (const auto& participant : messaging.remoteParticipants()) {
    if (participant->role() != "agent") continue;
    // A missing or blank agent name leaves `wanted` empty, which switches this filter off and lets
    // each agent through. Otherwise the match is exact and case-sensitive, and a participant
    // without a string "name" yields nullopt, which equals no name.
    if (!wanted.isEmpty() && participantName(*participant) != wanted) continue;
    recipients.push_back(participant);
  }
  return recipients;
}

namespace {

// Waits for every send, then fails with the first failure.
async::Task<void> allSent(std::vector<async::Future<void>> sends) {
  for (auto& send : sends) send.ignore();
  std::exception_ptr failure;
  // Awaiting in list order does not hold back the later sends, which have already started. A
  // failure is kept and the loop goes on, so the one reported is the first in recipient order, not
  // in time.
  for (auto& send : sends) {
    try {
      co_await send;
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

async::Future<void> sendApprovalDecision(RoomClient& room, const ApprovalDecision& decision) {
  using Failed = async::Future<void>;
  const auto recipients = approvalRecipients(room.messaging(), decision.agentName);
  if (recipients.empty()) return Failed::failed(ApprovalNotSentError("The thread's agent is not in the room."));
  bool needsTurn = false;
  // One recipient that takes agent messages is enough to require a turn. The older body carries no
  // turn id, so a room with only older agents can be answered without one.
  for (const auto& recipient : recipients) needsTurn = needsTurn || supportsAgentMessages(*recipient);
  std::string turnId;
  if (needsTurn) {
    std::optional<std::string> agentName;
    if (decision.agentName && !decision.agentName->trimmed().isEmpty()) {
      agentName = decision.agentName->trimmed().toStdString();
    }
    const auto status = resolveChatThreadStatus(agentName, decision.threadPath.toStdString(), room);
    // A missing turn fails the whole decision, also for recipients that would get the older form.
    if (!status.turnId || status.turnId->empty()) {
      return Failed::failed(ApprovalNotSentError("The thread has no turn in progress to answer."));
    }
    turnId = *status.turnId;
  }

  std::vector<async::Future<void>> sends;
  for (const auto& recipient : recipients) {
    const bool agentMessages = supportsAgentMessages(*recipient);
    std::string type = agentMessages ? "agent-message" : (decision.approve ? "approved" : "rejected");
    Json body = agentMessages ? agentMessageBody(decision, turnId) : olderBody(decision);
    sends.push_back(room.messaging().sendMessage(recipient, std::move(type), std::move(body)));
  }
  // The futures move into the coroutine's own parameter, so they outlive this function's locals.
  return allSent(std::move(sends));
}

}  // namespace tandrel::chat
