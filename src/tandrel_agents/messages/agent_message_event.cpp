/*
 * Pairs a shared message with its own time and attachment, and notifies listeners when the message
 * is replaced. Both the constructor and replaceMessage reject null, so payload can use the message
 * unchecked.
 */
#include "tandrel_agents/messages/agent_message_event.h"

#include "core/errors.h"

namespace tandrel {

namespace {

AgentMessagePtr checked(AgentMessagePtr message) {
  if (!message) throw ArgumentError("message", "an agent message event needs a message");
  return message;
}

}  // namespace

// Members are initialised in declaration order, so message_ must stay declared before createdAt_,
// whose default reads it.
AgentMessageEvent::AgentMessageEvent(AgentMessagePtr message, std::optional<Timestamp> createdAt,
                                     std::optional<QByteArray> attachment)
    : message_(checked(std::move(message))),
      createdAt_(createdAt.value_or(message_->createdAt())),
      attachment_(std::move(attachment)) {}

std::shared_ptr<AgentMessageEvent> AgentMessageEvent::create(AgentMessagePtr message,
                                                             std::optional<Timestamp> createdAt,
                                                             std::optional<QByteArray> attachment) {
  return std::make_shared<AgentMessageEvent>(std::move(message), createdAt, std::move(attachment));
}

Json AgentMessageEvent::payload() const {
  Json j = message_->toJson();
  // Overwrites whichever time toJson wrote, including a compaction checkpoint's own "created_at".
  j["created_at"] = createdAt_.toIso8601();
  return j;
}

void AgentMessageEvent::replaceMessage(AgentMessagePtr message) {
  // A null message throws before the assignment, keeping the old message and notifying nobody.
  message_ = checked(std::move(message));
  listeners_.notifyListeners();
}

Subscription AgentMessageEvent::addListener(std::function<void()> listener) {
  return listeners_.addListener(std::move(listener));
}

}  // namespace tandrel
