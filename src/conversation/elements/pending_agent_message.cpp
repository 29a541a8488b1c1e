/*
 * Builds pending turns from two kinds of message, a turn input and the agent's acceptance of one.
 * Both paths run the content through the same parser and fill in an id where the message has a
 * blank one, so the resulting records differ only in their source fields and waiting flags.
 */
#include "conversation/elements/pending_agent_message.h"

#include "core/uuid.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

namespace tandrel::chat {

namespace {

std::string idOrNew(std::string_view id) {
  const auto trimmed = chatTrimmedView(id);
  return trimmed.empty() ? newUuidV4() : std::string(trimmed);
}

}  // namespace

bool PendingAgentMessage::hasVisibleContent() const { return !chatTrimmedView(text).empty() || !attachments.empty(); }

bool PendingAgentMessage::isSteer() const { return type == TurnSteer::kType; }

PendingAgentContent parsePendingAgentContent(const std::vector<AgentInputContent>& content) {
  PendingAgentContent out;
  bool first = true;
  for (const auto& part : content) {
    if (const auto* text = part.text()) {
      if (chatTrimmedView(text->text).empty()) continue;
      // The flag counts kept texts, so blank parts leave no stray separator: "a", " ", "b" gives
      // "a\n\nb".
      if (!first) out.text += "\n\n";
      out.text += text->text;
      first = false;
    } else if (const auto* file = part.file()) {
      if (chatTrimmedView(file->url).empty()) continue;
      out.attachments.push_back({chatTrimmed(file->url), file->name ? chatCleanText(file->name) : std::nullopt});
    }
  }
  return out;
}

PendingAgentMessage PendingAgentMessage::fromTurnInputMessage(const AgentThreadMessage& message) {
  std::vector<AgentInputContent> content;
  if (const auto* start = message.as<TurnStart>()) {
    content = start->content();
  } else if (const auto* steer = message.as<TurnSteer>()) {
    content = steer->content();
  }
  // For a message that is neither start nor steer the list is still empty, which gives a record
  // without visible content.
  auto parsed = parsePendingAgentContent(content);
  PendingAgentMessage out;
  out.id = idOrNew(message.messageId());
  out.type = message.type();
  out.path = message.threadId();
  out.text = std::move(parsed.text);
  out.attachments = std::move(parsed.attachments);
  out.senderName = chatCleanText(message.senderName());
  out.createdAt = message.createdAt();
  return out;
}

PendingAgentMessage PendingAgentMessage::fromAcceptedMessage(const TurnStartAccepted& message) {
  auto parsed = parsePendingAgentContent(message.content());
  PendingAgentMessage out;
  out.id = idOrNew(message.sourceMessageId());
  // The acceptance is mapped back to the type of the request it answers, since isSteer() compares
  // with the request type.
  out.type = message.is<TurnSteerAccepted>() ? std::string(TurnSteer::kType) : std::string(TurnStart::kType);
  out.path = message.threadId();
  out.text = std::move(parsed.text);
  out.attachments = std::move(parsed.attachments);
  out.senderName = chatCleanText(message.senderName());
  // Only this flag is cleared; awaitingApplication keeps its default of true.
  out.awaitingAcceptance = false;
  return out;
}

}  // namespace tandrel::chat
