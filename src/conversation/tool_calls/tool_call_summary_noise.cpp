#include "conversation/tool_calls/tool_call_summary_noise.h"

#include "conversation/tool_calls/tool_call_summary_tokens.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tandrel::chat {

namespace {

enum class Noise { none, echo, cd, trueCommand, bareNl };

Noise noiseOf(const ParsedCommand& command) {
  if (command.kind != ParsedCommandKind::unknown) return Noise::none;
  if (command.command == "true") return Noise::trueCommand;
  const CommandTokens tokens = shlexSplit(command.command);
  if (tokens.empty()) return Noise::none;
  if (tokens[0] == "echo") return Noise::echo;
  if (tokens[0] == "cd") return Noise::cd;
  if (tokens[0] == "nl" &&
      std::all_of(tokens.begin() + 1, tokens.end(), [](const std::string& t) { return t.starts_with('-'); })) {
    return Noise::bareNl;
  }
  return Noise::none;
}

}  // namespace

bool isNoiseCommand(const ParsedCommand& command) { return noiseOf(command) != Noise::none; }

std::vector<ParsedCommand> dropNoiseCommands(std::vector<ParsedCommand> commands) {
  const std::size_t count = commands.size();
  if (count < 2) return commands;
  // A pass removes one command, so passes over the list would take quadratic
  // time on long scripts. Each kind of noise is only ever removed by its own
  // rule, earliest first, so the passes run on a linked list with one queue
  // of candidates per rule instead.
  std::vector<Noise> noise(count);
  // Rules 2 to 4, in the order they are tried: cd, true, bare nl.
  std::array<std::vector<std::size_t>, 3> candidates;
  for (std::size_t i = 0; i < count; ++i) {
    noise[i] = noiseOf(commands[i]);
    if (noise[i] == Noise::cd) candidates[0].push_back(i);
    if (noise[i] == Noise::trueCommand) candidates[1].push_back(i);
    if (noise[i] == Noise::bareNl) candidates[2].push_back(i);
  }
  constexpr std::size_t kNone = std::size_t(-1);
  std::vector<std::size_t> next(count);
  std::vector<std::size_t> previous(count);
  for (std::size_t i = 0; i < count; ++i) {
    next[i] = i + 1 == count ? kNone : i + 1;
    previous[i] = i == 0 ? kNone : i - 1;
  }
  std::vector<bool> removed(count, false);
  std::size_t first = 0;
  std::size_t last = count - 1;
  std::size_t remaining = count;
  const auto remove = [&](std::size_t i) {
    if (previous[i] == kNone) {
      first = next[i];
    } else {
      next[previous[i]] = next[i];
    }
    if (next[i] == kNone) {
      last = previous[i];
    } else {
      previous[next[i]] = previous[i];
    }
    removed[i] = true;
    --remaining;
  };
  std::array<std::size_t, 3> cursors{};
  while (remaining >= 2) {
    if (noise[first] == Noise::echo) {
      remove(first);
      continue;
    }
    bool changed = false;
    for (std::size_t rule = 0; rule < candidates.size() && !changed; ++rule) {
      const auto& queue = candidates[rule];
      std::size_t& cursor = cursors[rule];
      if (cursor == queue.size()) continue;
      const std::size_t earliest = queue[cursor];
      // The earliest cd being last means no cd is removable.
      if (rule == 0 && earliest == last) continue;
      remove(earliest);
      ++cursor;
      changed = true;
    }
    if (!changed) break;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!removed[i] && kept++ != i) commands[kept - 1] = std::move(commands[i]);
  }
  commands.resize(kept);
  return commands;
}

}  // namespace tandrel::chat
