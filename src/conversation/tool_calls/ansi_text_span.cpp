/*
 * Binds the shared ANSI reader to the feed's one colour table, which is built on first use and
 * then handed out by reference, so text runs and single lookups agree.
 */
#include "conversation/tool_calls/ansi_text_span.h"

namespace tandrel::chat {

const AnsiColorTable& chatAnsiColors() {
  // Position is the colour number: entry 1 is dark red, entry 9 bright red.
  static const AnsiColorTable table{{0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                                     0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                     0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF},
                                    true,
                                    false};
  return table;
}

AnsiTextSpan ansiToTextSpan(const QString& text) { return tandrel::ansiTextSpan(text, chatAnsiColors()); }

std::uint32_t ansi256Color(std::int64_t index) { return tandrel::ansi256Color(index, chatAnsiColors()); }

}  // namespace tandrel::chat
