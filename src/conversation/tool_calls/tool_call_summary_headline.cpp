#include "conversation/tool_calls/tool_call_summary_headline.h"

#include "conversation/tool_calls/tool_call_summary_builtin.h"
#include "conversation/tool_calls/tool_call_summary_parse.h"
#include "conversation/tool_calls/tool_call_summary_text.h"
#include "conversation/tool_calls/tool_call_summary_tokens.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

namespace tandrel::chat {

namespace {

constexpr std::array<std::string_view, 3> kSingleCommandShellTools{"shell", "local_shell", "code_interpreter"};
// These tools may carry several commands under "commands"; without a list of texts there, they are
// read like the single-command tools.
constexpr std::array<std::string_view, 3> kCommandListShellTools{"container_shell", "process_shell",
                                                                 "run_in_container"};

template <std::size_t N>
bool isAnyOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isShellTool(std::string_view tool) {
  return isAnyOf(tool, kSingleCommandShellTools) || isAnyOf(tool, kCommandListShellTools);
}

// An empty list passes, since all_of holds for no elements.
bool isListOfTexts(const Json& value) {
  return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
}

// A command under "command", "cmd" or "code" (a text, trimmed, or a list of
// texts), else under "action"'s "command".
std::optional<Json> shellCommandArgument(const Json& arguments) {
  // A blank text or a value of another shape counts as absent, so the search goes on to the next
  // key: {"command": " ", "cmd": "ls"} gives "ls".
  const auto read = [](const Json& map, std::string_view key) -> std::optional<Json> {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    if (it->is_string()) {
      const std::string_view text = trimWhiteSpace(it->get_ref<const std::string&>());
      if (!text.empty()) return Json(std::string(text));
    } else if (isListOfTexts(*it)) {
      return *it;
    }
    return std::nullopt;
  };
  for (const std::string_view key : {"command", "cmd", "code"}) {
    if (auto command = read(arguments, key)) return command;
  }
  if (const auto action = arguments.find("action"); action != arguments.end() && action->is_object()) {
    return read(*action, "command");
  }
  return std::nullopt;
}

// The commands of a shell tool's call (`tool` in lower case): a text or a
// list of texts each.
std::vector<Json> commandArguments(const Json& arguments, std::string_view tool) {
  std::vector<Json> commands;
  if (!arguments.is_object()) return commands;
  if (isAnyOf(tool, kCommandListShellTools)) {
    if (const auto list = arguments.find("commands"); list != arguments.end() && isListOfTexts(*list)) {
      for (const Json& command : *list) {
        const std::string_view text = trimWhiteSpace(command.get_ref<const std::string&>());
        if (!text.empty()) commands.emplace_back(std::string(text));
      }
      // A list of texts settles the matter even when nothing but blanks was in it; "command" and
      // the other keys are not consulted then.
      return commands;
    }
  } else if (!isAnyOf(tool, kSingleCommandShellTools)) {
    return commands;
  }
  if (auto command = shellCommandArgument(arguments)) commands.push_back(std::move(*command));
  return commands;
}

std::string commandLabel(const Json& command) {
  if (command.is_string()) return command.get<std::string>();
  // A list is the tokens of one command, not several commands, so it is joined into a single
  // command text.
  if (command.is_array()) {
    CommandTokens tokens;
    tokens.reserve(command.size());
    for (const Json& element : command) tokens.push_back(json::textForm(element));
    return shlexJoin(tokens);
  }
  return json::textForm(command);
}

std::string joinedCommandLabels(const std::vector<Json>& commands) {
  std::string label;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i != 0) label += " && ";
    label += commandLabel(commands[i]);
  }
  return label;
}

// "Read a, b" for the reads in a row (each name once), "List PATH" and
// "Search QUERY in PATH" for the others.
std::vector<std::string> exploringDetailLines(const std::vector<ParsedCommand>& parsed) {
  std::vector<std::string> lines;
  // Views into the names held by `parsed`, which stays unchanged while they are in use; the
  // finished lines are copies.
  std::vector<std::string_view> names;
  std::unordered_set<std::string_view> seen;
  const auto flushReads = [&] {
    if (names.empty()) return;
    std::string line = "Read ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i != 0) line += ", ";
      line += names[i];
    }
    lines.push_back(std::move(line));
    names.clear();
    // Repeats are dropped only within one run of reads: reading a, b, a, listing src, then reading
    // a gives "Read a, b", "List src", "Read a".
    seen.clear();
  };
  for (const ParsedCommand& command : parsed) {
    if (command.kind == ParsedCommandKind::read) {
      if (command.name && seen.insert(*command.name).second) names.push_back(*command.name);
      continue;
    }
    // The pending reads are written out before the other command's line, which keeps the lines in
    // the order of the commands.
    flushReads();
    if (command.kind == ParsedCommandKind::listFiles) {
      lines.push_back(command.path ? "List " + *command.path : "List files");
    } else if (command.kind == ParsedCommandKind::search) {
      std::string line = "Search";
      if (command.query) line += " " + *command.query;
      if (command.path) line += " in " + *command.path;
      lines.push_back(std::move(line));
    }
  }
  // Reads at the end have no later command to flush them.
  flushReads();
  return lines;
}

std::string exploredVerb(const std::vector<ParsedCommand>& parsed) {
  std::string verb = "Explored";
  const std::vector<std::string> lines = exploringDetailLines(parsed);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The first line hangs on the branch sign and later ones are indented by four columns to stand
    // under it.
    verb += i == 0 ? "\n  └ " : "\n    ";
    verb += lines[i];
  }
  return verb;
}

}  // namespace

std::string ToolCallHeadline::text() const {
  std::string out = verb;
  if (!isBlank(label)) {
    out += ' ';
    out += label;
  }
  // A count of zero is still shown when set: 3 and 0 give "(+3 -0)", and 3 alone gives "(+3)".
  if (linesAdded || linesRemoved) {
    out += " (";
    if (linesAdded) out += "+" + std::to_string(*linesAdded);
    if (linesAdded && linesRemoved) out += ' ';
    if (linesRemoved) out += "-" + std::to_string(*linesRemoved);
    out += ')';
  }
  return out;
}

std::string toolCallRawLabel(std::string_view tool, std::string_view toolkit) {
  const std::string_view toolName = trimWhiteSpace(tool);
  const std::string_view toolkitName = trimWhiteSpace(toolkit);
  std::string label(toolName.empty() ? "tool" : toolName);
  // The comparison ignores case but the label keeps the given spelling: "Search" in toolkit
  // "search" is "Search", and an unnamed tool in "files" is "files: tool".
  if (!toolkitName.empty() && lowercaseName(toolkitName) != lowercaseName(toolName)) {
    label = std::string(toolkitName) + ": " + label;
  }
  return label;
}

std::string toolCallLabel(const Json& arguments, std::string_view tool, std::string_view toolkit) {
  const std::string toolName = lowercaseName(tool);
  if (isShellTool(toolName) && arguments.is_object()) {
    const std::vector<Json> commands = commandArguments(arguments, toolName);
    // A shell tool whose arguments hold no command yet falls through to its raw name.
    if (!commands.empty()) return joinedCommandLabels(commands);
  }
  return toolCallRawLabel(tool, toolkit);
}

std::string formatByteCount(std::int64_t bytes) {
  // Negative counts leave here as well, so the cast to unsigned below is sound.
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr std::array<std::string_view, 3> kUnits{"KB", "MB", "GB"};
  std::uint64_t divisor = 1024;
  std::size_t unit = 0;
  const auto count = static_cast<std::uint64_t>(bytes);
  // The unit is chosen before rounding and stops at GB, so larger values just show a bigger
  // number.
  while (unit + 1 < kUnits.size() && count / divisor >= 1024) {
    divisor *= 1024;
    ++unit;
  }
  // Tenths, halves rounded up, computed exactly.
  const std::uint64_t tenths = count / divisor * 10 + (count % divisor * 10 + divisor / 2) / divisor;
  // For 1280 bytes the whole part gives 10 tenths and the remainder 256 gives (2560 + 512) / 1024
  // = 3, so 13 tenths print as "1.3 KB". Splitting off the remainder keeps the multiplication by
  // ten from overflowing on huge counts.
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + std::string(kUnits[unit]);
}

ToolCallHeadline headlineWithArgumentDeltaBytes(ToolCallHeadline headline, std::int64_t bytes, bool done) {
  // Exactly 100 bytes still shows no count.
  if (done || bytes <= 100) return headline;
  const std::string suffix = "(" + formatByteCount(bytes) + ")";
  headline.label = isBlank(headline.label) ? suffix : headline.label + " " + suffix;
  return headline;
}

ToolCallHeadline toolCallHeadline(std::int64_t argumentDeltaBytes, const Json& arguments, std::string_view tool,
                                  std::string_view toolkit, ToolCallProgress progress) {
  const bool hasArguments = arguments.is_object();
  const std::string toolName = lowercaseName(tool);
  // Completed wins over pending. Failure is not covered here; the last return puts "Failed" in its
  // place.
  const std::string_view ongoing = progress.completed ? "Ran" : progress.pending ? "Preparing" : "Running";
  const auto withBytes = [&](ToolCallHeadline headline, bool done) {
    return headlineWithArgumentDeltaBytes(std::move(headline), argumentDeltaBytes, done);
  };

  // Worked out before the branches because both closing forms, for shell and for other tools, use
  // it.
  std::string label = toolCallLabel(arguments, tool, toolkit);
  if (auto builtin = friendlyBuiltinHeadline(arguments, tool, toolkit, progress)) {
    return withBytes(std::move(*builtin), progress.completed || progress.failed);
  }
  // Without an argument map there is no command to name, so a general "commands" is shown instead
  // of the tool's raw name.
  if (!progress.completed && !progress.failed && lowercaseName(toolkit) == "openai" &&
      isAnyOf(toolName, kSingleCommandShellTools) && !hasArguments) {
    return withBytes(ToolCallHeadline{progress.pending ? "Preparing" : "Running", "commands"}, false);
  }
  // A failed shell call skips the summary and shows "Failed" with its commands.
  if (!progress.failed && isShellTool(toolName) && hasArguments) {
    const std::vector<Json> commands = commandArguments(arguments, toolName);
    std::vector<ParsedCommand> parsed;
    for (const Json& command : commands) {
      std::vector<ParsedCommand> summary = parseToolCommand(command);
      parsed.insert(parsed.end(), std::make_move_iterator(summary.begin()), std::make_move_iterator(summary.end()));
    }
    // One unknown command among several is enough to show the full command texts instead. The
    // emptiness test is needed because none_of holds for an empty list, which would give a bare
    // "Explored".
    const bool explored =
        !parsed.empty() && std::none_of(parsed.begin(), parsed.end(), [](const ParsedCommand& c) {
          return c.kind == ParsedCommandKind::unknown;
        });
    // The verb is "Explored" even while the call is pending or running. Failure was ruled out
    // above, so completion alone decides whether the byte count is left off.
    if (explored) return withBytes(ToolCallHeadline{exploredVerb(parsed), {}}, progress.completed);
    return withBytes(ToolCallHeadline{std::string(ongoing), std::move(label)}, progress.completed);
  }
  return withBytes(ToolCallHeadline{progress.failed ? "Failed" : std::string(ongoing), std::move(label)},
                   progress.completed || progress.failed);
}

}  // namespace tandrel::chat
