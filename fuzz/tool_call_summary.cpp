// Fuzzes the summaries of agents' shell commands: any bytes, read as a
// command line and as a token list (split at NUL bytes), must end in a
// result of the promised shape, never crash, hang or trip a sanitizer. Joined
// tokens must split back into the same tokens when none holds a backslash.

#include "conversation/tool_calls/tool_call_summary_parse.h"
#include "conversation/tool_calls/tool_call_summary_tokens.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tandrel::chat::ParsedCommand;
using tandrel::chat::ParsedCommandKind;

// Empty, one unknown, or only reads, listings and searches.
void checkShape(const std::vector<ParsedCommand>& commands) {
  const bool anyUnknown = std::any_of(commands.begin(), commands.end(),
                                      [](const ParsedCommand& c) { return c.kind == ParsedCommandKind::unknown; });
  if (anyUnknown && commands.size() != 1) __builtin_trap();
  for (std::size_t i = 1; i < commands.size(); ++i) {
    if (commands[i] == commands[i - 1]) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkShape(tandrel::chat::parseCommandLine(text));

  std::vector<std::string> tokens;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\0') continue;
    tokens.emplace_back(text.substr(begin, i - begin));
    begin = i + 1;
  }
  checkShape(tandrel::chat::parseCommandTokens(tokens));

  const auto split = tandrel::chat::shlexSplit(text);
  const bool backslashes =
      std::any_of(split.begin(), split.end(), [](const std::string& t) { return t.find('\\') != std::string::npos; });
  if (!backslashes && tandrel::chat::shlexSplit(tandrel::chat::shlexJoin(split)) != split) {
    __builtin_trap();
  }
  return 0;
}
