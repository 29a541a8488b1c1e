#pragma once

// Terminal output with ANSI escape sequences as styled text: the control
// characters are replayed (backspace deletes, a carriage return goes back
// to the start of its line, other controls show in caret notation), every
// control sequence and control string other than SGR is removed, and the
// SGR sequences become the styles of the pieces between them. A style part
// left unset shows in the caller's base style. Nothing here fails:
// unterminated sequences stay in the text as they are.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tandrel::chat {

// Colours are opaque ARGB, or 0 (fully transparent) for a 256-colour index
// past the table.
struct AnsiTextStyle {
  std::optional<int> weight;  // 700 bold, 400 normal
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::optional<std::uint32_t> foreground;
  std::optional<std::uint32_t> background;

  [[nodiscard]] bool isEmpty() const { return *this == AnsiTextStyle{}; }
  friend bool operator==(const AnsiTextStyle&, const AnsiTextStyle&) = default;
};

struct AnsiTextRun {
  int start = 0;  // UTF-16 code units into the span's text
  int length = 0;
  AnsiTextStyle style;
  friend bool operator==(const AnsiTextRun&, const AnsiTextRun&) = default;
};

// The text without its sequences and one run per piece between them, in
// order (runs of an empty style included: they are the base style).
struct AnsiTextSpan {
  QString text;
  std::vector<AnsiTextRun> runs;
};

[[nodiscard]] AnsiTextSpan ansiToTextSpan(const QString& text);

// The steps, for tests: the control characters replayed (the bell kept:
// it ends control strings), then everything but SGR removed and a bell
// left over shown as "^G".
[[nodiscard]] QString normalizeAnsiControlChars(const QString& text);
[[nodiscard]] QString stripNonSgrAnsiSequences(const QString& text);
// The 256-colour table: 0-15 the two tables, the 6×6×6 cube, 24 greys;
// transparent past 255.
[[nodiscard]] std::uint32_t ansi256Color(std::int64_t index);

}  // namespace tandrel::chat
