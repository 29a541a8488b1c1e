/*
 * Lets test tables state expected commands in a few words and makes failed comparisons readable.
 * The builders forward to the factories of the command type, and the printers are picked up by
 * GoogleTest when an EXPECT or ASSERT fails. GoogleTest finds them by argument-dependent lookup,
 * so they sit in the outer namespace with the types, while the builders stay in the nested test
 * namespace.
 */
#pragma once

// Short builders and printing of ParsedCommand values (and the printing of
// other summary values) for the tables of the tool-call summary tests.

#include "conversation/tool_calls/diff_line_counts.h"
#include "conversation/tool_calls/diff_preview_blocks.h"
#include "conversation/tool_calls/tool_call_summary_headline.h"
#include "conversation/tool_calls/tool_call_summary_parsed_command.h"

#include <optional>
#include <ostream>
#include <string>

namespace tandrel::chat {

inline void PrintTo(const ParsedCommand& command, std::ostream* out) {
  // Prints a field only when it is set, so an absent query differs from an empty one, which shows
  // as query «».
  const auto field = [&](const char* name, const std::optional<std::string>& value) {
    if (value) *out << ", " << name << " «" << *value << "»";
  };
  *out << parsedCommandKindName(command.kind) << " «" << command.command << "»";
  field("name", command.name);
  field("path", command.path);
  field("query", command.query);
}

inline void PrintTo(const DiffLineCounts& counts, std::ostream* out) {
  *out << "+" << counts.added << " -" << counts.removed;
}

inline void PrintTo(const DatasetDiffPreviewBlock& block, std::ostream* out) {
  *out << "«" << block.path << "» +" << block.linesAdded << " -" << block.linesRemoved << " «" << block.diff << "»";
}

inline void PrintTo(const ToolCallHeadline& headline, std::ostream* out) {
  *out << "verb «" << headline.verb << "» label «" << headline.label << "»";
  // The optional parts are left out when unset, so a count of zero still prints as +0.
  if (headline.highlightPath) *out << " highlight «" << *headline.highlightPath << "»";
  if (headline.linesAdded) *out << " +" << *headline.linesAdded;
  if (headline.linesRemoved) *out << " -" << *headline.linesRemoved;
}

namespace test {

inline constexpr std::nullopt_t none = std::nullopt;

// A read always has a name and a path, so neither is optional here.
inline ParsedCommand read(std::string command, std::string name, std::string path) {
  return ParsedCommand::read(std::move(command), std::move(name), std::move(path));
}
inline ParsedCommand list(std::string command, std::optional<std::string> path = none) {
  return ParsedCommand::listFiles(std::move(command), std::move(path));
}
// The query has no default, so a row without one has to say none.
inline ParsedCommand search(std::string command, std::optional<std::string> query,
                            std::optional<std::string> path = none) {
  return ParsedCommand::search(std::move(command), std::move(query), std::move(path));
}
inline ParsedCommand unknown(std::string command) { return ParsedCommand::unknown(std::move(command)); }

}  // namespace test
}  // namespace tandrel::chat
