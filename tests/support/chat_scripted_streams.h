#pragma once

// Turn scripts of the scripted chat agent that stream every kind of live
// content an agent sends while it works, one item of each:
//
//   "stream ..."  reasoning (started, two deltas, ended), text (started, the
//                 agent's `answer` as deltas, ended), a file (started, one
//                 URL twice, ended), a tool call of the client's storage
//                 toolkit (started, two argument deltas, two log deltas, ended),
//                 an image generation (started, completed), usage, the
//                 turn's end
//
// Item ids are "<kind>-<turn>", so a test can name the rows it expects.

#include "support/chat_scripted_agent.h"

#include <string>

namespace tandrel::testing {

void addStreamingTurnScripts(ScriptedChatAgent& agent);

// The streamed items of one turn, in order.
void streamEveryKind(ScriptedChatAgent& agent, const std::string& threadId, const std::string& turnId);

}  // namespace tandrel::testing
