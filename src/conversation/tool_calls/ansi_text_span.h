#pragma once

// Terminal output in the chat feed: the shared reader (core/ansi_text.h)
// with the feed's colours, the standard VGA table, where 39 and 49 restore
// the base colours and 256-colour indices past 255 show nothing.

#include "core/ansi_text.h"

namespace tandrel::chat {

using tandrel::AnsiTextRun;
using tandrel::AnsiTextSpan;
using tandrel::AnsiTextStyle;
using tandrel::normalizeAnsiControlChars;
using tandrel::stripNonSgrAnsiSequences;

[[nodiscard]] const AnsiColorTable& chatAnsiColors();
[[nodiscard]] AnsiTextSpan ansiToTextSpan(const QString& text);
// Transparent past 255.
[[nodiscard]] std::uint32_t ansi256Color(std::int64_t index);

}  // namespace tandrel::chat
