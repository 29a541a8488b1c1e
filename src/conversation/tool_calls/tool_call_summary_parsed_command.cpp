/*
 * Builds the value that records what one shell command did, and hashes it. The factories fill the
 * aggregate by position (kind, command, name, path, query), so reordering the struct's fields
 * means changing these braces too. A field that a kind has no use for stays absent, which equality
 * and the hash both tell apart from an empty text.
 */
#include "conversation/tool_calls/tool_call_summary_parsed_command.h"

#include <utility>

namespace tandrel::chat {

// Without a default case, a compiler that warns about unhandled enumerators can point at a newly
// added kind, which would otherwise be named "unknown".
std::string_view parsedCommandKindName(ParsedCommandKind kind) {
  switch (kind) {
    case ParsedCommandKind::read: return "read";
    case ParsedCommandKind::listFiles: return "list_files";
    case ParsedCommandKind::search: return "search";
    case ParsedCommandKind::unknown: break;
  }
  return "unknown";
}

ParsedCommand ParsedCommand::read(std::string command, std::string name, std::string path) {
  return {ParsedCommandKind::read, std::move(command), std::move(name), std::move(path), std::nullopt};
}

ParsedCommand ParsedCommand::listFiles(std::string command, std::optional<std::string> path) {
  return {ParsedCommandKind::listFiles, std::move(command), std::nullopt, std::move(path), std::nullopt};
}

ParsedCommand ParsedCommand::search(std::string command, std::optional<std::string> query,
                                    std::optional<std::string> path) {
  return {ParsedCommandKind::search, std::move(command), std::nullopt, std::move(path), std::move(query)};
}

ParsedCommand ParsedCommand::unknown(std::string command) {
  return {ParsedCommandKind::unknown, std::move(command), std::nullopt, std::nullopt, std::nullopt};
}

namespace {

// Shifting the seed makes the result depend on the order of the calls, so the same text as a path
// or as a query normally hashes apart.
void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void combine(std::size_t& seed, const std::optional<std::string>& text) {
  // Absent and empty differ: the flag goes in before the text.
  combine(seed, text.has_value() ? 1 : 0);
  if (text) combine(seed, std::hash<std::string>{}(*text));
}

}  // namespace

std::size_t hashValue(const ParsedCommand& command) {
  std::size_t seed = std::size_t(command.kind);
  combine(seed, std::hash<std::string>{}(command.command));
  combine(seed, command.name);
  combine(seed, command.path);
  combine(seed, command.query);
  return seed;
}

}  // namespace tandrel::chat
