#pragma once

// The paths a chat with a participant uses. Participant names are chosen by
// the participants themselves, so a name only ever becomes one encoded path
// segment, and a name that could read as a path of its own ("/", "\",
// "..", control characters) is replaced by the participant's id.

#include "conversation/threads/conversation_descriptor.h"
#include "tandrel/room/participant.h"

#include <QString>

#include <optional>
#include <string>

namespace tandrel::studio {

// ".studio-chat/" + the id percent-encoded as a URI component + ".chatbot":
// the chat tab's identity (nothing is stored there).
[[nodiscard]] QString chatTabPath(const std::string& participantId);

// The "name" attribute trimmed when it is a text that is not blank, else the id.
[[nodiscard]] std::string participantLabel(const Participant& participant);
// The untrimmed "name" of a remote participant with role "agent" when it is
// not blank, else none.
[[nodiscard]] std::optional<std::string> chatAgentName(const Participant& participant);

// The label as one path segment: percent-encoded, or the (encoded) id when
// the label holds "/", "\", "..", or a control character.
[[nodiscard]] std::string threadPathSegment(const std::string& label, const std::string& id);
// ".threads/" + the participant's segment + "/" + the local participant's
// segment (or "local") + ".thread".
[[nodiscard]] std::string fallbackThreadPath(const Participant& participant, const Participant* local);

// The single thread of a participant's chat: the fallback without a chat
// descriptor, else the descriptor's thread path, else the agent's document
// path under the descriptor's thread dir (the fallback when there is none).
[[nodiscard]] std::string singleChatThreadPath(const std::optional<chat::ChatAgentConversationDescriptor>& descriptor,
                                               const std::optional<std::string>& agentName,
                                               const std::string& fallback);

}  // namespace tandrel::studio
