// Terminal output as styled text: the rules case by case, then real
// coloured output captured here (ls, grep, git diff, a compiler's
// diagnostics) against three independent converters: strip-ansi for the
// text, anser and ansi_up for the colours and styles of every character.
//
// Where this converter differs on purpose, the inputs of the comparison
// stay clear of it:
// - control characters are replayed (backspace, carriage return to the
//   start of its line) or shown in caret notation; the others keep them;
// - an SGR parameter list with empty parts drops them (";1" is bold only);
//   anser and ansi_up read an empty part as a reset;
// - true-colour components are taken modulo 256 and a 256-colour index
//   past 255 is transparent; the others ignore such colours;
// - the 16 named colours have this converter's own shades: they are
//   compared by index, everything else by its RGB value;
// - only bold, italic and underline are styles here (no dim, blink,
//   reverse or strike-through).

#include "conversation/tool_calls/ansi_text_span.h"

#include "core/json.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::chat {
namespace ansi_span_tests {

// Colours are packed as alpha, red, green and blue from the high byte down, so this is opaque red
// at 0x80, the shade that code 31 gives. A value of 0 is transparent, which is not the same as
// having no colour.
constexpr std::uint32_t kRed = 0xFF800000;
constexpr std::uint32_t kGreen = 0xFF008000;

// Sets the weight alone. The other fields stay unset, and an unset field is not equal to one set
// to false or to 400.
AnsiTextStyle bold() { return {.weight = 700}; }

// A run together with the text it covers, so that one comparison checks both the split and the
// styles.
struct Piece {
  QString text;
  AnsiTextStyle style;
  friend bool operator==(const Piece&, const Piece&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Piece.
// Unset fields are left out and false ones are shown with "!", which keeps "not italic" apart from
// "italic not mentioned". Each colour puts the stream back to decimal, or later numbers would come
// out in hex.
void PrintTo(const Piece& piece, std::ostream* out) {
  *out << '"' << piece.text.toStdString() << '"';
  const auto& s = piece.style;
  if (s.weight) *out << " w" << *s.weight;
  if (s.italic) *out << (*s.italic ? " i" : " !i");
  if (s.underline) *out << (*s.underline ? " u" : " !u");
  if (s.foreground) *out << " fg" << std::hex << *s.foreground << std::dec;
  if (s.background) *out << " bg" << std::hex << *s.background << std::dec;
}

// Converts the text and cuts it into its runs. On the way it checks that the runs start at 0,
// follow one another without gap or overlap and end with the text, so each caller tests that rule
// too.
std::vector<Piece> piecesOf(const QString& text) {
  const AnsiTextSpan span = ansiToTextSpan(text);
  std::vector<Piece> pieces;
  int at = 0;
  for (const auto& run : span.runs) {
    EXPECT_EQ(run.start, at);
    at += run.length;
    pieces.push_back({span.text.mid(run.start, run.length), run.style});
  }
  EXPECT_EQ(at, span.text.size());
  return pieces;
}

// Kept as a QString of its own and joined with +. Written inside a literal, "\x1b" would swallow
// hex digits that follow it: "\x1bb" is one escape, not ESC and "b".
const QString esc = QStringLiteral("\x1b");

TEST(AnsiTextSpan, SgrSequencesStyleThePiecesBetweenThem) {
  struct Case {
    const char* name;
    QString input;
    std::vector<Piece> pieces;
  };
  // Palette values follow from the index. 196 is 16 + 36*5, full red in the cube; 244 is the grey
  // 8 + 10*(244-232) = 128, or 0x80; 232 is the first grey, 8. A true-colour 300 becomes 300 - 256
  // = 44, or 0x2C. A saturated parameter has its low eight bits set, so it gives 255. Codes 22, 23
  // and 24 set 400 and false, while a reset leaves the fields unset. The saturated code before "Y"
  // changes no style, yet a new run starts there: equal neighbours are not merged.
  const std::vector<Case> cases = {
      {"red bold, then reset", esc + "[31;1merr" + esc + "[0mok",
       {{"err", {.weight = 700, .foreground = kRed}}, {"ok", {}}}},
      {"cube red", esc + "[38;5;196mx", {{"x", {.foreground = 0xFFFF0000}}}},
      {"grey", esc + "[38;5;244mx", {{"x", {.foreground = 0xFF808080}}}},
      {"index past the table", esc + "[38;5;300mx", {{"x", {.foreground = 0}}}},
      {"true colour modulo 256", esc + "[38;2;300;10;10mx", {{"x", {.foreground = 0xFF2C0A0A}}}},
      {"true colour short of values", esc + "[38;2;31;32mx", {{"x", {.foreground = kGreen}}}},
      {"38;5 without an index", esc + "[38;5mx", {{"x", {}}}},
      {"an empty part is dropped", esc + "[;1mx", {{"x", bold()}}},
      {"no parameters resets", esc + "[1ma" + esc + "[mb", {{"a", bold()}, {"b", {}}}},
      {"backgrounds and bright colours", esc + "[41;97;103mx" + esc + "[49;39mY",
       {{"x", {.foreground = 0xFFFFFFFF, .background = 0xFFFFFF00}}, {"Y", {}}}},
      {"normal background", esc + "[44mx", {{"x", {.background = 0xFF000080}}}},
      {"styles on and off", esc + "[1;3;4ma" + esc + "[22;23;24mb",
       {{"a", {.weight = 700, .italic = true, .underline = true}},
        {"b", {.weight = 400, .italic = false, .underline = false}}}},
      {"greys and the cube's corners", esc + "[38;5;232;48;5;231mx",
       {{"x", {.foreground = 0xFF080808, .background = 0xFFFFFFFF}}}},
      {"a 16-colour index", esc + "[38;5;9mx", {{"x", {.foreground = 0xFFFF0000}}}},
      {"a parameter past 64 bits saturates", esc + "[38;2;99999999999999999999999;0;0mx" + esc +
                                                 "[99999999999999999999999mY",
       {{"x", {.foreground = 0xFFFF0000}}, {"Y", {.foreground = 0xFFFF0000}}}},
      {"a sequence cut short stays", QStringLiteral("a") + esc + "[31", {{"a" + esc + "[31", {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(piecesOf(c.input), c.pieces);
  }
}

TEST(AnsiTextSpan, ControlCharactersAreReplayedAndOtherSequencesRemoved) {
  const QString bel = QStringLiteral("\x07");
  struct Case {
    const char* name;
    QString input;
    QString text;
  };
  // Caret notation flips bit 0x40: 0x01 becomes "A", 0x07 "G" and 0x7F "?". A carriage return only
  // moves back and erases nothing, so "abc\rX" keeps "bc". A window title or link target ends at
  // BEL or at ESC and a backslash; without either, its characters stay in the text.
  const std::vector<Case> cases = {
      {"progress redrawn", "Progress 10%\rProgress 20%", "Progress 20%"},
      // A carriage return goes back to the start of its own line.
      {"progress under a line", "line one\n50%\r99%", "line one\n99%"},
      {"overwrite", "abc\rX", "Xbc"},
      {"backspace", "ab\bc", "ac"},
      {"backspace at the start", "\bx", "x"},
      {"caret notation", QStringLiteral("a\x01") + bel + "\x7f", "a^A^G^?"},
      {"tabs stay", "a\tb", "a\tb"},
      {"erase line and cursor up", "a" + esc + "[2K" + esc + "[3Ab", "ab"},
      // Every control sequence but SGR goes, those ending in "M" or a
      // lower-case letter too (cursor hide and show).
      {"cursor hide and show", esc + "[?25lwork" + esc + "[?25h", "work"},
      {"delete lines", "a" + esc + "[1Mb", "ab"},
      {"window title", esc + "]0;my title" + bel + "shell", "shell"},
      {"hyperlink", esc + "]8;;https://x.test" + esc + "\\link" + esc + "]8;;" + esc + "\\", "link"},
      {"unterminated control string stays", esc + "]0;title", esc + "]0;title"},
      {"spinner frames", esc + "[1G" + esc + "[0K|" + esc + "[1G" + esc + "[0Kdone", "done"},
      {"a lone escape stays", "a" + esc + "b", "a" + esc + "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ansiToTextSpan(c.input).text, c.text);
  }
}

// Nothing is timed here: quadratic work would show as a test that hardly ends.
TEST(AnsiTextSpan, HugeInputsStayLinear) {
  // 100 000 parameters in one sequence, and 100 000 unterminated strings.
  QString parameters = esc + "[";
  // The last "1;" leaves an empty part before the "m". Because empty parts are dropped, "X" stays
  // bold; read as a reset, that part would make it plain.
  for (int i = 0; i < 100000; ++i) parameters += QStringLiteral("1;");
  EXPECT_EQ(piecesOf(parameters + "mX"), (std::vector<Piece>{{"X", bold()}}));
  // No string here has an end. Searching from each opener to the end of these 200 000 characters
  // would take about 10^10 steps.
  const QString open = (esc + "]").repeated(100000);
  EXPECT_EQ(ansiToTextSpan(open).text, open);
}

// --- Against independent converters -------------------------------------

struct Capture {
  // Labels failures, and "styles" also exempts its capture from the check for escape characters.
  std::string name;
  // Has to be UTF-8, since it is read by QString::fromStdString and also travels as JSON.
  std::string text;
};

// Gives standard output only. The exit code and error output are dropped, so a command that
// printed no colour is noticed later, by the test's check for an escape character.
std::string run(const QString& program, const QStringList& arguments) {
  const auto result = testing::runInstalledProgram(program, arguments);
  return result.out;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. That ends this helper
// and not its caller. The file is closed when the function ends, so the next program reads the
// full content.
void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

// Builds a small tree in the directory and runs the tools on it. The order matters: files must
// exist before a tool lists, searches or compiles them, and the first version of app.ts must be
// committed before the second is written, or git diff would have nothing to show.
std::vector<Capture> capturedOutputs(const QTemporaryDir& dir) {
  const QString root = dir.path();
  QDir(root).mkpath("src/nested");
  writeFile(root + "/src/main.cpp", "int main() {\n  return missing + 1;\n}\n");
  writeFile(root + "/notes.txt", "alpha beta\nbeta gamma\nno match here\nbeta\n");
  writeFile(root + "/run.sh", "#!/bin/sh\necho hi\n");
  // Adds the execute bit to the permissions already there, so that ls has an executable to colour
  // beside the directory, the link and the plain files.
  QFile::setPermissions(root + "/run.sh", QFile::permissions(root + "/run.sh") | QFileDevice::ExeOwner);
  QFile::link(root + "/notes.txt", root + "/link.txt");

  std::vector<Capture> captures;
  // Colour is forced here and in the commands below, because these tools by default leave it out
  // when they don't write to a terminal.
  captures.push_back({"ls", run("ls", {"--color=always", "-1", "-a", root, root + "/src"})});
  captures.push_back({"grep", run("grep", {"--color=always", "-n", "-H", "beta", root + "/notes.txt"})});
  // The undeclared name in main.cpp makes the compiler report an error. Diagnostics go to the
  // error stream, so this call takes .err and can't use run().
  captures.push_back({"compiler", testing::runInstalledProgram("g++", {"-fdiagnostics-color=always", "-fsyntax-only",
                                                                        root + "/src/main.cpp"})
                                      .err});
  const QString repo = root + "/repo";
  QDir(root).mkpath("repo");
  // Passed on the command line so that the commit works on a machine where git has no user set.
  const QStringList identity = {"-c", "user.email=dev@example.test", "-c", "user.name=Dev"};
  run("git", {"-C", repo, "init", "-q"});
  writeFile(repo + "/app.ts", "const a = 1;\nconst b = 2;\nexport { a, b };\n");
  run("git", {"-C", repo, "add", "app.ts"});
  run("git", QStringList{"-C", repo} + identity + QStringList{"commit", "-q", "-m", "first"});
  writeFile(repo + "/app.ts", "const a = 1;\nconst b = 3;\nconst c = 4;\nexport { a, b, c };\n");
  captures.push_back({"git diff", run("git", {"-C", repo, "-c", "color.ui=always", "diff"})});
  // What real tools rarely print: 256 colours, true colour, backgrounds,
  // italic and underline, bright colours.
  captures.push_back({"styles", "\x1b[38;5;208morange\x1b[0m \x1b[48;5;22;38;5;231mon green\x1b[49m fg only\x1b[m "
                                "\x1b[38;2;12;34;56;48;2;200;100;50mtrue\x1b[39;49m \x1b[3;4mitalic under\x1b[23mline"
                                "\x1b[24m \x1b[92;1mbright\x1b[22m \x1b[100mgrey bg\x1b[0m"});
  return captures;
}

// One UTF-16 unit with its full style, the common form for all three converters. Comparing unit by
// unit makes it irrelevant where each converter splits its pieces.
struct OracleChar {
  QChar c;
  std::optional<std::uint32_t> fg;
  std::optional<std::uint32_t> bg;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  friend bool operator==(const OracleChar&, const OracleChar&) = default;
};

// Null means no colour was set. An index goes through this converter's own palette, so differing
// shades of a named colour don't count as a difference. RGB parts are packed as opaque: 12, 34, 56
// gives 0xFF0C2238.
std::optional<std::uint32_t> oracleColour(const Json& colour) {
  if (colour.is_null()) return std::nullopt;
  if (colour.contains("index")) return ansi256Color(colour["index"].get<int>());
  const auto& rgb = colour["rgb"];
  return 0xFF000000u | (rgb[0].get<std::uint32_t>() << 16) | (rgb[1].get<std::uint32_t>() << 8) |
         rgb[2].get<std::uint32_t>();
}

// Repeats the style of a piece for each of its characters, reading the text as UTF-8.
std::vector<OracleChar> charsOfOracle(const Json& pieces) {
  std::vector<OracleChar> chars;
  for (const auto& piece : pieces) {
    for (const QChar c : QString::fromStdString(piece["text"].get<std::string>())) {
      chars.push_back({c, oracleColour(piece["fg"]), oracleColour(piece["bg"]), piece["bold"].get<bool>(),
                       piece["italic"].get<bool>(), piece["underline"].get<bool>()});
    }
  }
  return chars;
}

// Folds unset and switched-off styles into false, and weight 400 into "not bold", because the
// oracle form knows only on and off. The difference is covered by the comparisons of Piece.
std::vector<OracleChar> charsOfOurs(const AnsiTextSpan& span) {
  std::vector<OracleChar> chars;
  for (const auto& run : span.runs) {
    for (int i = run.start; i < run.start + run.length; ++i) {
      const auto& s = run.style;
      chars.push_back({span.text[i], s.foreground, s.background, s.weight == 700, s.italic.value_or(false),
                       s.underline.value_or(false)});
    }
  }
  return chars;
}

TEST(AnsiTextSpan, RealColouredOutputReadsAsIndependentConvertersReadIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto captures = capturedOutputs(dir);
  Json texts = Json::array();
  for (const auto& capture : captures) {
    SCOPED_TRACE(capture.name);
    // Without this check a tool that printed no colour would pass unnoticed: plain text reads the
    // same in all converters. The "styles" capture is written by hand and needs no such proof.
    if (capture.name != "styles") {
      EXPECT_NE(capture.text.find('\x1b'), std::string::npos) << capture.text;
    }
    texts.push_back(capture.text);
  }
  // A single Node run handles all captures. The results are matched to them by position, which is
  // why the sizes are compared before the loop.
  const auto oracle = testing::runNode(
      {QString::fromStdString(testing::sourceDir() + "/tests/conversation/tool_calls/ansi_oracles.mjs")},
      QByteArray::fromStdString(texts.dump()));
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  const Json results = json::parse(oracle.out);
  ASSERT_EQ(results.size(), captures.size());
  for (std::size_t i = 0; i < captures.size(); ++i) {
    SCOPED_TRACE(captures[i].name);
    const AnsiTextSpan ours = ansiToTextSpan(QString::fromStdString(captures[i].text));
    EXPECT_EQ(ours.text.toStdString(), results[i]["stripped"].get<std::string>());
    const auto mine = charsOfOurs(ours);
    for (const char* converter : {"anser", "ansiUp"}) {
      SCOPED_TRACE(converter);
      const auto theirs = charsOfOracle(results[i][converter]);
      // Must hold before the loop, which uses one index for both lists.
      ASSERT_EQ(mine.size(), theirs.size());
      for (std::size_t k = 0; k < mine.size(); ++k) {
        // Stops the whole test at the first difference, as one shifted character would otherwise
        // report all those after it.
        ASSERT_EQ(mine[k], theirs[k]) << "character " << k << " '" << QString(mine[k].c).toStdString() << "'";
      }
    }
  }
}

}  // namespace ansi_span_tests
}  // namespace tandrel::chat
