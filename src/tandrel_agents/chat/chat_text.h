#pragma once

// The small text rules the chat clients and thread sessions share: trimming
// (ASCII blanks, as message ids are trimmed) and "blank counts as absent".

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

[[nodiscard]] std::string_view chatTrimmedView(std::string_view text);
[[nodiscard]] inline std::string chatTrimmed(std::string_view text) { return std::string(chatTrimmedView(text)); }

// The trimmed text, or none when it is absent or blank.
[[nodiscard]] std::optional<std::string> chatCleanText(const std::optional<std::string>& text);

}  // namespace tandrel
