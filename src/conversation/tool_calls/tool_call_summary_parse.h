#pragma once

// What a command an agent asked a shell tool to run did, as the chat's
// "Explored" lines tell it: the files it read, listed and searched.
//
// Shell wrappers ("bash -lc SCRIPT") are unwrapped and their scripts split
// into stages; the stages that only shape output are dropped, "cd" is
// followed so that later reads carry their directory, and noise such as a
// leading echo or a trailing "|| true" goes. PowerShell scripts are never
// looked into. Whenever any part cannot be summarised, the whole command is
// one "unknown". Pure, never fails, linear in the command's length.

#include "conversation/tool_calls/tool_call_summary_parsed_command.h"
#include "conversation/tool_calls/tool_call_summary_tokens.h"
#include "core/json.h"

#include <string_view>
#include <vector>

namespace tandrel::chat {

// A command as a tool call gives it: a text (split into tokens), a list
// (each element's text form one token) or any other value (its text form
// the only token). The result is empty when the command only changed
// directories (or was empty), exactly one "unknown" when anything could not
// be summarised, and otherwise only reads, listings and searches.
[[nodiscard]] std::vector<ParsedCommand> parseToolCommand(const Json& command);
[[nodiscard]] std::vector<ParsedCommand> parseCommandLine(std::string_view commandLine);
[[nodiscard]] std::vector<ParsedCommand> parseCommandTokens(TokenSpan tokens);

}  // namespace tandrel::chat
