/*
 * Lets a table state an expected command in one short call, which moves its strings into the
 * matching ParsedCommand factory, and makes GoogleTest print a mismatch as readable fields.
 */
#pragma once

// Short builders and printing of ParsedCommand values for the tables of the
// tool-call summary tests.

#include "components/chat/tool_call_summary_parsed_command.h"

#include <optional>
#include <ostream>
#include <string>

namespace tandrel::chat {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParsedCommand. An absent field is left out, while an empty one prints as «», which tells the two
// apart.
inline void PrintTo(const ParsedCommand& command, std::ostream* out) {
  const auto field = [&](const char* name, const std::optional<std::string>& value) {
    if (value) *out << ", " << name << " «" << *value << "»";
  };
  *out << parsedCommandKindName(command.kind) << " «" << command.command << "»";
  field("name", command.name);
  field("path", command.path);
  field("query", command.query);
}

namespace test {

inline constexpr std::nullopt_t none = std::nullopt;

inline ParsedCommand read(std::string command, std::string name, std::string path) {
  return ParsedCommand::read(std::move(command), std::move(name), std::move(path));
}
inline ParsedCommand list(std::string command, std::optional<std::string> path = none) {
  return ParsedCommand::listFiles(std::move(command), std::move(path));
}
// The query has no default, so a search without one has to say so: search("rg --files", none,
// "src").
inline ParsedCommand search(std::string command, std::optional<std::string> query,
                            std::optional<std::string> path = none) {
  return ParsedCommand::search(std::move(command), std::move(query), std::move(path));
}
inline ParsedCommand unknown(std::string command) { return ParsedCommand::unknown(std::move(command)); }

}  // namespace test
}  // namespace tandrel::chat
