/*
 * Compares a participant's name attribute exactly, and shortens names for display.
 */
#include "conversation/elements/chat_internal.h"

#include "tandrel/room/participant.h"
#include "tandrel_agents/chat/chat_text.h"

namespace tandrel::chat {

bool participantHasName(const Participant& participant, std::string_view name) {
  const auto value = participant.getAttribute("name");
  return value && value->is_string() && value->get_ref<const std::string&>() == name;
}

// Without an "@" find gives npos, so the whole name is kept.
std::string displayParticipantName(std::string_view name) {
  return chatTrimmed(name.substr(0, name.find('@')));
}

}  // namespace tandrel::chat
