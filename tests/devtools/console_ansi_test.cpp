// The console's terminal text: its palette, the codes it skips, and the
// control characters as a terminal replays them. The shared scanner is
// checked against independent converters with the chat feed's colours.

#include "devtools/ansi.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::devtools {
namespace {

// One styled stretch of output. Comparing the text and the style together lets a whole line be
// checked against a list.
struct Piece {
  QString text;
  AnsiTextStyle style;
  friend bool operator==(const Piece&, const Piece&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Piece;
// without it a mismatch would print as raw bytes.
void PrintTo(const Piece& piece, std::ostream* out) {
  *out << '"' << piece.text.toStdString() << '"';
  const auto& s = piece.style;
  if (s.weight) *out << " w" << *s.weight;
  // A value that is set to false prints as "!i", because it differs from one that was not set,
  // which prints nothing.
  if (s.italic) *out << (*s.italic ? " i" : " !i");
  if (s.underline) *out << (*s.underline ? " u" : " !u");
  // The stream keeps its number base, so it is put back to decimal for whatever is printed next.
  if (s.foreground) *out << " fg" << std::hex << *s.foreground << std::dec;
  if (s.background) *out << " bg" << std::hex << *s.background << std::dec;
}

std::vector<Piece> piecesOf(const QString& text) {
  const AnsiTextSpan span = ansiToTextSpan(text);
  std::vector<Piece> pieces;
  // A run stores a start and a length into the shared text, so its piece is cut out here.
  for (const auto& run : span.runs) pieces.push_back({span.text.mid(run.start, run.length), run.style});
  return pieces;
}

// Turns each ~ into an escape character, which keeps the tables readable. A test text therefore
// cannot contain a real ~.
QString e(const char* text) { return QString::fromUtf8(text).replace(u'~', QChar(0x1b)); }

constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

TEST(ConsoleAnsiTest, SgrCodesStyleThePiecesWithTheConsolePalette) {
  // Index 196 is 16 + 5 * 36, full red. Greys are 8 + 10 * (index - 232), so 255 gives 238, and
  // 256 carries on to 248. A direct component keeps its low eight bits: 300 becomes 44. Codes 22
  // to 24 set a plain value instead of unsetting the field, and an empty parameter list resets
  // while ";;" does not.
  const struct {
    const char* input;
    std::vector<Piece> pieces;
  } cases[] = {
      {"~[31mred~[0m plain", {{"red", {.foreground = 0xFFFF443E}}, {" plain", {}}}},
      {"plain", {{"plain", {}}}},
      {"", {}},
      {"~[1;4mbu~[22mu", {{"bu", {.weight = 700, .underline = true}}, {"u", {.weight = 400, .underline = true}}}},
      {"~[3mi~[23m~[24mx", {{"i", {.italic = true}}, {"x", {.italic = false, .underline = false}}}},
      {"~[38;5;196mr~[48;2;300;20;10mb",
       {{"r", {.foreground = rgb(255, 0, 0)}}, {"b", {.foreground = rgb(255, 0, 0), .background = rgb(44, 20, 10)}}}},
      // 38;5 has no index: the 5 is a code of its own (skipped), nothing set.
      {"~[38;5mx", {{"x", {}}}},
      {"~[38;2;10;20mx", {{"x", {}}}},
      {"~[38;5;21mx", {{"x", {.foreground = rgb(0, 0, 255)}}}},
      {"~[38;5;232ma~[38;5;255mb~[38;5;256mc",
       {{"a", {.foreground = rgb(8, 8, 8)}}, {"b", {.foreground = rgb(238, 238, 238)}},
        {"c", {.foreground = rgb(248, 248, 248)}}}},
      {"~[90ma~[100mb~[38;5;8mc",
       {{"a", {.foreground = 0xFF666666}}, {"b", {.foreground = 0xFF666666, .background = 0xFF666666}},
        {"c", {.foreground = 0xFF666666, .background = 0xFF666666}}}},
      {"~[97;44mx", {{"x", {.foreground = 0xFFF5F5F5, .background = 0xFF42A5F5}}}},
      // 39 and 49 are skipped here: the colour stays until a reset.
      {"~[32mg~[39mg", {{"g", {.foreground = 0xFFC3D82C}}, {"g", {.foreground = 0xFFC3D82C}}}},
      {"~[1mb~[mx", {{"b", {.weight = 700}}, {"x", {}}}},
      {"~[1mb~[;;mx", {{"b", {.weight = 700}}, {"x", {.weight = 700}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(piecesOf(e(c.input)), c.pieces) << c.input;
}

TEST(ConsoleAnsiTest, ControlCharactersAndSequencesAsATerminalLeavesThem) {
  // A carriage return overwrites just as many characters as follow it: "abc", return, "X" leaves
  // "Xbc". A backspace at the start of the text has nothing to remove, and other control
  // characters appear in caret form.
  const struct {
    const char* input;
    const char* plain;
  } cases[] = {
      {"ab\bc", "ac"},
      {"\bab", "ab"},
      {"a\x07" "b", "a^Gb"},
      {"a\x7f", "a^?"},
      {"a\x0b\x0c", "a^K^L"},
      // "\r\n" is a line break; a lone CR goes back to the line's start and
      // overwrites.
      {"abc\r\n", "abc\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"abc\rX", "Xbc"},
      {"abc\rX\ny", "Xbc\ny"},
      {"one\n 10%\r 50%\r100%", "one\n100%"},
      {"~[2Ka~[1Ab", "ab"},
      {"~[?25lhidden~[?25h", "hidden"},
      {"~[1mbold~[0m", "bold"},
      {"~]0;title\x07" "x", "x"},
      {"~[1G~[0K|~[1G~[0K~[1G~[0K/~[1G~[0Kdone", "done"},
      // Unterminated sequences stay as text.
      {"a~[31", "a\x1b[31"},
  };
  for (const auto& c : cases) {
    // The plain and the styled conversion must agree on the text, so both are held to the same
    // expectation.
    EXPECT_EQ(ansiToPlainText(e(c.input)), e(c.plain)) << c.input;
    EXPECT_EQ(ansiToTextSpan(e(c.input)).text, e(c.plain)) << c.input;
  }
}

TEST(ConsoleAnsiTest, ThousandsOfParametersAndLongBodiesStayLinear) {
  QString many = e("~[");
  // Builds a single sequence with more than 10,000 parameters; its last three set the colour.
  for (int i = 0; i < 5000; ++i) many += QStringLiteral("1;3;");
  many += e("38;5;196mx");
  const auto pieces = piecesOf(many);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].style.weight, 700);
  EXPECT_EQ(pieces[0].style.foreground, rgb(255, 0, 0));

  // About ten million plain characters precede the escape. Work that grew with the square of the
  // length would show as a test that does not finish, not as a wrong value.
  const QString big = QString(10 << 20, u'x') + e("~[31mred");
  const auto span = ansiToTextSpan(big);
  EXPECT_EQ(span.text.size(), (10 << 20) + 3);
  // One run is the plain body and the other the red word, so the body is not split.
  EXPECT_EQ(span.runs.size(), 2u);
}

}  // namespace
}  // namespace tandrel::devtools
