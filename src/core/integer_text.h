#pragma once

// Reading an integer that arrives as text: an optional sign, then decimal
// digits or "0x" and hexadecimal digits, with white space around allowed.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tandrel {

// The 64-bit integer the text spells, or none when it spells none or one out
// of range.
[[nodiscard]] std::optional<std::int64_t> parseIntegerText(std::string_view text);

}  // namespace tandrel
