/*
 * Decides whether one stage of a shell script merely shapes output and can be left out of the
 * summary. The program name picks the rule: some programs pass at once, others depend on their
 * arguments. For xargs the command it would run is found first and then checked for flags that
 * mark it as mutating.
 */
#include "conversation/tool_calls/tool_call_summary_script_filters.h"

#include "conversation/tool_calls/tool_call_summary_commands.h"
#include "core/integer_text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tandrel::chat {

namespace {

// The command xargs runs: after "--", or from the first token that is not a
// flag; the flags that take a value skip it.
std::optional<TokenSpan> xargsSubcommand(TokenSpan stage) {
  // A result is never an empty span. In "xargs -n 1 sed -i s/a/b/" the walk starts at "-n", skips
  // two tokens to "sed" and returns the tokens from there on. A value attached to its flag, as in
  // "-n1", is not in the table and so advances by one.
  if (stage.empty() || stage[0] != "xargs") return std::nullopt;
  static constexpr std::array<std::string_view, 7> kValueFlags{"-E", "-e", "-I", "-L", "-n", "-P", "-s"};
  for (std::size_t i = 1; i < stage.size();) {
    const std::string_view token = stage[i];
    if (token == "--") {
      if (i + 1 == stage.size()) return std::nullopt;
      return stage.subspan(i + 1);
    }
    if (!token.starts_with('-')) return stage.subspan(i);
    i += std::find(kValueFlags.begin(), kValueFlags.end(), token) != kValueFlags.end() ? 2 : 1;
  }
  return std::nullopt;
}

// Matching by prefix also catches a backup suffix attached to the flag, as in "-i.bak" or
// "-pi.bak".
bool hasInPlaceFlag(TokenSpan arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& t) { return t.starts_with("-i") || t.starts_with("-pi"); });
}

bool hasToken(TokenSpan tokens, std::string_view wanted) {
  return std::find(tokens.begin(), tokens.end(), wanted) != tokens.end();
}

// Needs at least one token, which xargsSubcommand ensures.
bool isMutatingSubcommand(TokenSpan subcommand) {
  const std::string_view program = subcommand[0];
  const TokenSpan arguments = subcommand.subspan(1);
  if (program == "perl" || program == "ruby") return hasInPlaceFlag(arguments);
  if (program == "sed") return hasInPlaceFlag(arguments) || hasToken(arguments, "--in-place");
  if (program == "rg") return hasToken(arguments, "--replace");
  return false;
}

// "head", "head -5", "head -n 5" (with `plusForm` also "tail -n +5").
bool isBareHeadOrTail(TokenSpan stage, bool plusForm) {
  if (stage.size() == 1) return true;
  if (stage.size() == 2) return stage[1].starts_with('-');
  if (stage.size() != 3 || (stage[1] != "-n" && stage[1] != "-c")) return false;
  std::string_view count = stage[2];
  // The sign goes before parsing, so "+5" is checked as "5".
  if (plusForm && count.starts_with('+')) count.remove_prefix(1);
  return parseIntegerText(count).has_value();
}

// xargs running a command that edits files in place.
bool isMutatingXargsCommand(TokenSpan stage) {
  const auto subcommand = xargsSubcommand(stage);
  return subcommand && isMutatingSubcommand(*subcommand);
}

}  // namespace

bool isSmallFormattingCommand(TokenSpan stage) {
  if (stage.empty()) return false;
  static constexpr std::array<std::string_view, 9> kFilters{"wc", "tr", "cut", "sort", "uniq",
                                                            "tee", "column", "yes", "printf"};
  const std::string_view program = stage[0];
  if (std::find(kFilters.begin(), kFilters.end(), program) != kFilters.end()) return true;
  // An xargs without a command of its own has nothing that could mutate, so it counts as a filter.
  if (program == "xargs") return !isMutatingXargsCommand(stage);
  if (program == "awk") return !awkDataFileOperand(stage.subspan(1));
  if (program == "head") return isBareHeadOrTail(stage, false);
  if (program == "tail") return isBareHeadOrTail(stage, true);
  if (program == "sed") return !sedReadPath(stage.subspan(1));
  return false;
}

}  // namespace tandrel::chat
