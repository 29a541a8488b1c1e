#pragma once

// The input parts of a turn, a steer or a thread start, built from what the
// user typed and attached.

#include "tandrel_agents/messages/agent_message_kinds.h"

#include "tandrel/specs/agent_input_content.h"

#include <string_view>
#include <vector>

namespace tandrel {

// A text part with `text` unchanged when it is not blank, then one file part
// per attachment with a non-blank url (url and name trimmed, a blank name
// left out), in order.
[[nodiscard]] AgentInputContentList agentInputContent(const std::vector<AgentFileContent>& attachments,
                                                      std::string_view text);

// The texts of the text parts joined with "\n".
[[nodiscard]] std::string agentInputText(const AgentInputContentList& content);

}  // namespace tandrel
