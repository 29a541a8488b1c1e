#pragma once

// Drops the commands of a script that only make noise around what it
// explored, so that "echo start; ls" is a listing and "make || true" is
// the make alone.

#include "conversation/tool_calls/tool_call_summary_parsed_command.h"

#include <vector>

namespace tandrel::chat {

// Removes, one at a time and each time the first that applies, while at
// least two commands remain: a leading unknown "echo ..."; the earliest
// unknown "cd ..." that is not last; the earliest unknown "true"; the
// earliest unknown "nl" given only flags. (A command's program is the first
// token of its command text.) Linear in the commands' texts.
[[nodiscard]] std::vector<ParsedCommand> dropNoiseCommands(std::vector<ParsedCommand> commands);

// Whether the command is one of that noise, which the rules above may drop.
[[nodiscard]] bool isNoiseCommand(const ParsedCommand& command);

}  // namespace tandrel::chat
