#pragma once

// The small stages of an agent's shell script that only shape output
// (counting, sorting, cutting, paging a few lines) and so say nothing about
// what the script explored: "rg needle | head -n 20" is a search.

#include "conversation/tool_calls/tool_call_summary_tokens.h"

namespace tandrel::chat {

// Whether the stage (a simple command, first token the program) is such a
// filter: wc, tr, cut, sort, uniq, tee, column, yes and printf always; xargs
// unless it edits files in place; awk without a data file; head and tail
// with at most a count; sed unless it prints a line range of a file.
[[nodiscard]] bool isSmallFormattingCommand(TokenSpan stage);

}  // namespace tandrel::chat
