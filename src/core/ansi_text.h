#pragma once

// Terminal output with ANSI escape sequences as styled text: the control
// characters are replayed ("\r\n" is a line break, a lone carriage return
// goes back to the start of its line and later characters overwrite, a
// backspace deletes, other controls show in caret notation), spinner frames
// drawn in place are dropped, every control sequence and control string
// other than SGR is removed, and the SGR sequences become the styles of the
// pieces between them. A style part left unset shows in the caller's base
// style. Nothing here fails: unterminated sequences stay in the text as
// they are.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tandrel {

// Colours are opaque ARGB, or 0 (fully transparent) where a table has none.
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

// What differs between the views that show terminal text: the 16 colours
// (0-7 normal, 8-15 bright), whether 39 and 49 restore the base colours or
// are skipped, and whether 256-colour indices past 255 go on along the grey
// ramp (modulo 256) or show nothing.
struct AnsiColorTable {
  std::array<std::uint32_t, 16> colors{};
  bool defaultColorCodes = true;
  bool greysPastTable = false;
};

[[nodiscard]] AnsiTextSpan ansiTextSpan(const QString& text, const AnsiColorTable& table);
// The same clean-up with the SGR sequences removed as well: for search.
[[nodiscard]] QString ansiPlainText(const QString& text);

// The steps, for tests: the control characters replayed (the bell kept:
// it ends control strings), then everything but SGR removed and a bell
// left over shown as "^G".
[[nodiscard]] QString normalizeAnsiControlChars(const QString& text);
[[nodiscard]] QString stripNonSgrAnsiSequences(const QString& text);
// The 256-colour table: 0-15 the table's colours, the 6×6×6 cube, 24 greys.
[[nodiscard]] std::uint32_t ansi256Color(std::int64_t index, const AnsiColorTable& table);

}  // namespace tandrel
