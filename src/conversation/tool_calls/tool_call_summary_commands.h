#pragma once

// What one simple command (a program and its arguments, no connectors) did,
// read from a table with one row per program name: ls and its kin list
// files, rg, grep, find and their kin search, cat, head, sed -n and their
// kin read one file, python walking directories lists files. Names are
// matched exactly ("/usr/bin/rg" is not rg); anything else is "unknown".

#include "conversation/tool_calls/tool_call_summary_parsed_command.h"
#include "conversation/tool_calls/tool_call_summary_tokens.h"

#include <optional>
#include <string_view>

namespace tandrel::chat {

// The summary of one simple command; the first token is the program. The
// command text is always the tokens joined again.
[[nodiscard]] ParsedCommand summarizeMainTokens(TokenSpan tokens);

// The readers behind some rows, also used to tell whether a pipeline stage
// is a mere filter. Each takes the arguments after the program name and
// reads them only up to the first connector.

// The data file awk reads: after the program text, or first when "-f"
// names a program file; none without one.
[[nodiscard]] std::optional<std::string_view> awkDataFileOperand(TokenSpan arguments);
// The file "sed -n" prints a line range of ("sed -n 10,20p main.c"); none
// for any other sed.
[[nodiscard]] std::optional<std::string_view> sedReadPath(TokenSpan arguments);
// The file of "head"/"tail" with "-n COUNT" or "-nCOUNT" or none at all;
// with `plusForm` (tail) the count may begin with "+". None for "-20 x" or
// "-c 100 x".
[[nodiscard]] std::optional<std::string_view> headTailPath(TokenSpan arguments, bool plusForm);
// Whether "-c" runs a program that walks directories (os.walk, glob, ...).
[[nodiscard]] bool pythonWalksFiles(TokenSpan arguments);

}  // namespace tandrel::chat
