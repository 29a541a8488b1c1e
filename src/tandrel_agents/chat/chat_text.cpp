/*
 * Trims ASCII blanks by narrowing a view, and turns blank text into none.
 */
#include "tandrel_agents/chat/chat_text.h"

namespace tandrel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// The result points into the caller's characters and is valid only as long as they are. Wholly
// blank text gives an empty view.
std::string_view chatTrimmedView(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string> chatCleanText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto view = chatTrimmedView(*text);
  if (view.empty()) return std::nullopt;
  return std::string(view);
}

}  // namespace tandrel
