#pragma once

// Folding of streamed deltas: the seven delta kinds whose messages of one
// item grow a single history event (text, reasoning, transcription, tool-call
// arguments and log lines, generated audio; a file delta replaces).
//
// The result equals the message's JSON with the one key joined, read back,
// with every other key (message id and time included) that of the first
// delta. It costs the length of the new delta, not of the whole item: while
// the folded message is held by its event alone (a private copy made on the
// first fold), the key grows in place; when anyone else holds the message it
// is copied first, so a message once handed out never changes.

#include "tandrel_agents/messages/agent_message.h"
#include "tandrel_agents/messages/agent_message_event.h"

#include <optional>
#include <string>

namespace tandrel {

// The trimmed item id of a message of one of the seven kinds, none when it
// is blank or the message is of another kind.
[[nodiscard]] std::optional<std::string> chatDeltaItemId(const AgentMessage& message);

// Folds `incoming` into the event's message (through replaceMessage, which
// notifies the event's listeners). False, with nothing changed, when the two
// are not of one kind.
bool foldDeltaInto(AgentMessageEvent& event, const AgentMessagePtr& incoming);

}  // namespace tandrel
