#pragma once

// A user turn sent to an agent that the thread document does not show yet:
// the optimistic row the thread view draws until the agent writes the turn
// into the document, or drops when the agent rejects it or the send fails.
// The controller keeps them by message id and replaces an entry whole on
// every transition (accepted, applied, waiting for the agent to come
// online); the agent thread status store keeps copies built the same way.

#include "core/timestamp.h"
#include "tandrel/specs/agent_input_content.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {
class AgentThreadMessage;
class TurnStartAccepted;
}  // namespace tandrel

namespace tandrel::chat {

struct PendingAgentMessage {
  std::string id;
  // "tandrel.agent.turn.start" or "tandrel.agent.turn.steer" (a record made
  // from a received turn message carries that message's type).
  std::string type;
  // Empty for the first turn of a thread that does not exist yet.
  std::string path;
  std::string text;  // untrimmed
  std::vector<AgentFileContent> attachments;
  std::optional<std::string> senderName;
  std::optional<Timestamp> createdAt;
  // The turn starts a new thread: it is matched by content, not by id.
  bool isNewThread = false;
  bool awaitingAcceptance = true;
  bool awaitingApplication = true;
  bool awaitingAgentOnline = false;

  // The text is not blank or there are attachments.
  [[nodiscard]] bool hasVisibleContent() const;
  [[nodiscard]] bool isSteer() const;

  // From a turn start or steer seen in the room (any other thread message
  // gives no content): its id (a new one when blank), thread, time and
  // trimmed sender name; awaiting acceptance and application.
  [[nodiscard]] static PendingAgentMessage fromTurnInputMessage(const AgentThreadMessage& message);
  // From the agent's acceptance of a turn this controller did not send:
  // keyed by the source message id (a new one when blank); accepted, still
  // awaiting application.
  [[nodiscard]] static PendingAgentMessage fromAcceptedMessage(const TurnStartAccepted& message);

  bool operator==(const PendingAgentMessage&) const = default;
};

// The text and file parts of agent input as a pending turn holds them: the
// non-blank texts (untrimmed) joined with "\n\n", and the files with a
// non-blank url (url and name trimmed, a blank name dropped), in order.
struct PendingAgentContent {
  std::string text;
  std::vector<AgentFileContent> attachments;
};
[[nodiscard]] PendingAgentContent parsePendingAgentContent(const std::vector<AgentInputContent>& content);

}  // namespace tandrel::chat
