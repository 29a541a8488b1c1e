#pragma once

// What one shell command an agent ran did, in the terms the chat's "Explored"
// lines use: it read a file, listed files, searched, or something else.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::chat {

enum class ParsedCommandKind { read, listFiles, search, unknown };

// "read", "list_files", "search" or "unknown".
[[nodiscard]] std::string_view parsedCommandKindName(ParsedCommandKind kind);

// A value: two are equal when all five fields are.
struct ParsedCommand final {
  ParsedCommandKind kind = ParsedCommandKind::unknown;
  // The command text: the command's tokens quoted and joined again, or, for
  // some scripts, the whole script or command line.
  std::string command;
  // A read's short display name of the file.
  std::optional<std::string> name;
  // A read's file as written (with a tracked working directory in front);
  // a listing's or search's directory or file in short display form.
  std::optional<std::string> path;
  // A search's pattern or searched name.
  std::optional<std::string> query;

  [[nodiscard]] static ParsedCommand read(std::string command, std::string name, std::string path);
  [[nodiscard]] static ParsedCommand listFiles(std::string command, std::optional<std::string> path);
  [[nodiscard]] static ParsedCommand search(std::string command, std::optional<std::string> query,
                                            std::optional<std::string> path);
  [[nodiscard]] static ParsedCommand unknown(std::string command);

  bool operator==(const ParsedCommand&) const = default;
};

// Combines all five fields; an absent field hashes apart from an empty one.
[[nodiscard]] std::size_t hashValue(const ParsedCommand& command);

}  // namespace tandrel::chat

template <>
struct std::hash<tandrel::chat::ParsedCommand> {
  std::size_t operator()(const tandrel::chat::ParsedCommand& command) const {
    return tandrel::chat::hashValue(command);
  }
};
