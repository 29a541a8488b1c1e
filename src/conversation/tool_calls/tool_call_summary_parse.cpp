#include "conversation/tool_calls/tool_call_summary_parse.h"

#include "conversation/tool_calls/tool_call_summary_commands.h"
#include "conversation/tool_calls/tool_call_summary_noise.h"
#include "conversation/tool_calls/tool_call_summary_script_filters.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace tandrel::chat {

namespace {

// The longest working directory followed through "cd", as long as the
// longest path the system takes. A longer one is refused as the system
// refuses it, which also keeps scripts of many "cd"s and reads linear.
constexpr std::size_t kMaxDirectoryLength = 4096;

using Stages = std::vector<TokenSpan>;

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowercase) {
  return text.size() == lowercase.size() && std::equal(text.begin(), text.end(), lowercase.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
         });
}

// The program a path names: its last segment, trailing slashes ignored.
std::string_view programName(std::string_view token) {
  while (!token.empty() && token.back() == '/') token.remove_suffix(1);
  const std::size_t slash = token.rfind('/');
  return slash == std::string_view::npos ? token : token.substr(slash + 1);
}

bool isProgramAnyOf(std::string_view token, std::initializer_list<std::string_view> lowercaseNames) {
  const std::string_view name = programName(token);
  return std::any_of(lowercaseNames.begin(), lowercaseNames.end(),
                     [&](std::string_view wanted) { return equalsIgnoringAsciiCase(name, wanted); });
}

// The script of "bash -lc SCRIPT" and its kin: the token after the first
// flag holding a "c" ("-c", "-lc", "-ec", but also "--rcfile").
std::optional<std::string_view> shellScript(TokenSpan tokens) {
  if (tokens.size() < 3 || !isProgramAnyOf(tokens[0], {"bash", "zsh", "sh"})) return std::nullopt;
  for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (token.starts_with('-') && token.find('c') != std::string_view::npos) return std::string_view(tokens[i + 1]);
  }
  return std::nullopt;
}

std::optional<std::string_view> powerShellScript(TokenSpan tokens) {
  if (tokens.size() < 2 || !isProgramAnyOf(tokens[0], {"powershell", "powershell.exe", "pwsh", "pwsh.exe"})) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
    if (equalsIgnoringAsciiCase(tokens[i], "-command") || equalsIgnoringAsciiCase(tokens[i], "-c")) {
      return std::string_view(tokens[i + 1]);
    }
  }
  return std::nullopt;
}

// "yes | npm init" answers a prompt; what runs is the command after the pipe.
TokenSpan withoutAnswerPipe(TokenSpan tokens) {
  static constexpr std::array<std::string_view, 4> kAnswers{"yes", "y", "no", "n"};
  if (tokens.size() >= 3 && tokens[1] == "|" &&
      std::find(kAnswers.begin(), kAnswers.end(), tokens[0]) != kAnswers.end()) {
    return tokens.subspan(2);
  }
  return tokens;
}

// The simple commands between connectors; empty ones are dropped.
Stages splitOnConnectors(TokenSpan tokens) {
  Stages stages;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= tokens.size(); ++i) {
    if (i < tokens.size() && !isConnectorToken(tokens[i])) continue;
    if (i > begin) stages.push_back(tokens.subspan(begin, i - begin));
    begin = i + 1;
  }
  return stages;
}

std::optional<std::string_view> cdTarget(TokenSpan arguments) {
  const auto dashDash = std::find(arguments.begin(), arguments.end(), "--");
  if (dashDash != arguments.end()) {
    if (dashDash + 1 == arguments.end()) return std::nullopt;
    return std::string_view(*(dashDash + 1));
  }
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
    if (!it->starts_with('-')) return std::string_view(*it);
  }
  return std::nullopt;
}

// "/x", "C:\x" or "\\server\x".
bool isAbsLike(std::string_view path) {
  if (path.starts_with('/') || path.starts_with("\\\\")) return true;
  const char drive = path.empty() ? 0 : path[0];
  return path.size() >= 3 && ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) &&
         path[1] == ':' && path[2] == '\\';
}

std::size_t joinedLength(std::string_view directory, std::string_view path) {
  if (directory.empty() || isAbsLike(path)) return path.size();
  return directory.size() + (directory.ends_with('/') ? 0 : 1) + path.size();
}

// Nothing is normalised: "a" and "../b" join to "a/../b".
std::string joinPaths(std::string_view directory, std::string_view path) {
  if (directory.empty() || isAbsLike(path)) return std::string(path);
  std::string joined(directory);
  if (!joined.ends_with('/')) joined += '/';
  joined += path;
  return joined;
}

void changeDirectory(std::string& directory, TokenSpan arguments) {
  const auto target = cdTarget(arguments);
  if (!target || joinedLength(directory, *target) > kMaxDirectoryLength) return;
  directory = joinPaths(directory, *target);
}

// Summarises the stages in order, following "cd" so that later reads carry
// their directory, then drops the noise. An unknown command that is no
// noise makes the whole command unknown, so the walk ends there.
std::vector<ParsedCommand> summarizeStages(const Stages& stages) {
  std::string directory;
  std::vector<ParsedCommand> commands;
  commands.reserve(stages.size());
  for (const TokenSpan stage : stages) {
    if (stage[0] == "cd") {
      changeDirectory(directory, stage.subspan(1));
      continue;
    }
    ParsedCommand command = summarizeMainTokens(stage);
    if (command.kind == ParsedCommandKind::unknown && !isNoiseCommand(command)) return {std::move(command)};
    if (!directory.empty() && command.kind == ParsedCommandKind::read && command.path) {
      command.path = joinPaths(directory, *command.path);
    }
    commands.push_back(std::move(command));
  }
  return dropNoiseCommands(std::move(commands));
}

bool containsSedN(TokenSpan tokens) {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i] == "sed" && tokens[i + 1] == "-n") return true;
  }
  return false;
}

std::vector<ParsedCommand> parseShellScript(std::string_view script) {
  const CommandTokens tokens = shlexSplit(script);
  if (tokens.empty()) return {ParsedCommand::unknown(std::string(script))};
  Stages stages = splitOnConnectors(tokens);
  const bool multiStage = stages.size() > 1;
  std::erase_if(stages, [](TokenSpan stage) { return isSmallFormattingCommand(stage); });
  if (stages.empty()) return {ParsedCommand::unknown(std::string(script))};
  std::vector<ParsedCommand> commands = summarizeStages(stages);
  if (commands.size() != 1) return commands;
  ParsedCommand& only = commands.front();
  // A numbered or paged line range ("sed -n 1,80p f | nl -ba") shows as the
  // script itself; a one-stage script shows as its tokens.
  const bool piped = std::find(tokens.begin(), tokens.end(), "|") != tokens.end();
  if (only.kind == ParsedCommandKind::read && multiStage && piped && containsSedN(tokens)) {
    only.command = std::string(script);
  } else if (!multiStage && only.kind != ParsedCommandKind::unknown) {
    only.command = shlexJoin(tokens);
  }
  return commands;
}

std::vector<ParsedCommand> parseTokens(TokenSpan tokens) {
  if (const auto script = shellScript(tokens)) return parseShellScript(*script);
  if (const auto script = powerShellScript(tokens)) return {ParsedCommand::unknown(std::string(*script))};
  return summarizeStages(splitOnConnectors(withoutAnswerPipe(tokens)));
}

ParsedCommand unknownCommand(TokenSpan tokens) {
  if (const auto script = shellScript(tokens)) return ParsedCommand::unknown(std::string(*script));
  if (const auto script = powerShellScript(tokens)) return ParsedCommand::unknown(std::string(*script));
  return ParsedCommand::unknown(shlexJoin(tokens));
}

}  // namespace

std::vector<ParsedCommand> parseCommandTokens(TokenSpan tokens) {
  std::vector<ParsedCommand> commands = parseTokens(tokens);
  if (std::any_of(commands.begin(), commands.end(),
                  [](const ParsedCommand& c) { return c.kind == ParsedCommandKind::unknown; })) {
    return {unknownCommand(tokens)};
  }
  // Repeats in a row are dropped.
  commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
  return commands;
}

std::vector<ParsedCommand> parseCommandLine(std::string_view commandLine) {
  return parseCommandTokens(shlexSplit(commandLine));
}

std::vector<ParsedCommand> parseToolCommand(const Json& command) {
  if (command.is_string()) return parseCommandLine(command.get_ref<const std::string&>());
  CommandTokens tokens;
  if (command.is_array()) {
    tokens.reserve(command.size());
    for (const Json& element : command) tokens.push_back(json::textForm(element));
  } else {
    tokens.push_back(json::textForm(command));
  }
  return parseCommandTokens(tokens);
}

}  // namespace tandrel::chat
