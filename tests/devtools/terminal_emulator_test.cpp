// The terminal emulator against an independent one (@xterm/headless): the
// same recorded streams, in whole and cut at every byte, give the same
// screen; keys and pastes encode as a terminal's; sizes clamp; the
// scroll-back keeps its limit; no escape family upsets it.

#include "devtools/terminal_emulator.h"

#include "support/node_process.h"
#include "support/peers/test_terminal_streams.h"
#include "support/test_support.h"

#include <Qt>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace tandrel::devtools {
namespace {

namespace streams = testing::terminal_streams;

// Runs the chunks through xterm in a Node process and returns the screen it prints. They travel as
// base64 because they are raw bytes, and a JSON string has to be valid UTF-8.
std::string oracleScreen(int columns, int rows, const std::vector<QByteArray>& chunks) {
  Json input = {{"columns", columns}, {"rows", rows}, {"chunks", Json::array()}};
  for (const auto& chunk : chunks) input["chunks"].push_back(chunk.toBase64().toStdString());
  const auto result = testing::runNode({QString::fromStdString(testing::sourceDir() + "/tests/devtools/xterm_screen.mjs")},
                                       QByteArray::fromStdString(input.dump()));
  // Not fatal, as ASSERT cannot be used in a function that returns a value; the caller's check for
  // an empty screen catches a run that printed nothing.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

std::string screenOf(int columns, int rows, const std::vector<QByteArray>& chunks) {
  TerminalEmulator terminal(columns, rows);
  for (const auto& chunk : chunks) terminal.write(chunk);
  return terminal.screenText().toStdString();
}

struct RecordedStream {
  const char* name;
  QByteArray bytes;
};

TEST(TerminalEmulator, RecordedStreamsGiveTheOraclesScreenWholeAndCutAtEveryByte) {
  const std::vector<RecordedStream> recorded = {
      {"colour listing", streams::colorListing() + streams::colorListing()},
      {"progress bar", streams::progressBar()},
      {"full-screen frame", streams::fullScreenFrame()},
      {"frame left", streams::fullScreenFrame() + streams::leaveFullScreen() + "after\r\n"},
      {"scrolling", [] {
         // 40 lines on 14 rows, each with a three-byte character: the cursor ends on a 41st line,
         // so 27 lines scroll away.
         QByteArray out;
         for (int i = 0; i < 40; ++i) out += "line " + QByteArray::number(i) + " \xe2\x82\xac\r\n";
         return out;
       }()},
  };
  for (const auto& stream : recorded) {
    SCOPED_TRACE(stream.name);
    const std::string expected = oracleScreen(60, 14, {stream.bytes});
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(screenOf(60, 14, {stream.bytes}), expected);
  }
  // Cut at every byte: a character split between two writes arrives whole.
  const QByteArray listing = streams::colorListing();
  // The other emulator runs once, on the whole listing, as each run starts a process; only this
  // emulator sees the cuts.
  const std::string expected = oracleScreen(60, 14, {listing});
  for (qsizetype cut = 1; cut < listing.size(); ++cut) {
    ASSERT_EQ(screenOf(60, 14, {listing.left(cut), listing.mid(cut)}), expected) << "cut at " << cut;
  }
  // The two-byte character proves that the loop did cut inside a character.
  EXPECT_NE(expected.find("caf\xc3\xa9.txt"), std::string::npos);
}

TEST(TerminalEmulator, ColoursAttributesAndTheCursorComeFromTheStream) {
  TerminalEmulator terminal(40, 5, TerminalPalette{{0xFF000000, 0xFFCD3131}, 0xFFCCCCCC, 0xFF1E1E1E});
  // The words take cells 0 to 2, 4 to 7 and 9 to 11, with a plain blank between them, which leaves
  // the cursor in column 12. Colour 31 is palette entry 1; the 38;2 form carries its own red,
  // green and blue, so 1, 2, 3 becomes 0xFF010203.
  terminal.write("\x1b[31mred\x1b[0m \x1b[1;4mbold\x1b[0m \x1b[38;2;1;2;3mrgb\x1b[0m");
  EXPECT_EQ(terminal.cell(0, 0).foreground, 0xFFCD3131u);
  EXPECT_EQ(terminal.cell(0, 3).foreground, 0u);  // the default
  EXPECT_TRUE(terminal.cell(0, 4).bold);
  EXPECT_TRUE(terminal.cell(0, 4).underline);
  EXPECT_EQ(terminal.cell(0, 9).foreground, 0xFF010203u);
  EXPECT_EQ(terminal.cursorColumn(), 12);
  terminal.write("\x1b[?25l\x1b]0;my title\x07\x1b[?1049h");
  EXPECT_FALSE(terminal.cursorVisible());
  EXPECT_EQ(terminal.title(), QStringLiteral("my title"));
  EXPECT_TRUE(terminal.isAlternateScreen());
  // Wide characters take two cells.
  terminal.write("\x1b[H\xe6\x97\xa5x");
  EXPECT_EQ(terminal.cell(0, 0).width, 2);
  // Width 0 marks the second half of the wide character before it. lineText skips such cells, so
  // three cells read as two characters.
  EXPECT_EQ(terminal.cell(0, 1).width, 0);
  EXPECT_EQ(terminal.lineText(0), QStringLiteral("\u65e5x"));
}

struct KeyCase {
  const char* name;
  int key;
  unsigned modifiers;
  QString text;
  QByteArray bytes;
  QByteArray modes = {};  // written first
};

TEST(TerminalEmulator, KeysEncodeAsATerminalsAndFollowTheProgramsModes) {
  // The text is what the key event carries, and the bytes may differ from it: backspace carries
  // 0x08 but sends 0x7f. Alt puts an escape before the bytes, also before a control byte. In ctrl
  // right the 5 is 1 plus 4 for ctrl, as xterm counts modifiers.
  const std::vector<KeyCase> cases = {
      {"letter", Qt::Key_A, kModNone, "a", "a"},
      {"shifted letter", Qt::Key_A, kModShift, "A", "A"},
      {"multi-byte text", 0, kModNone, QStringLiteral("\u00e9"), "\xc3\xa9"},
      {"enter", Qt::Key_Return, kModNone, "\r", "\r"},
      {"tab", Qt::Key_Tab, kModNone, "\t", "\t"},
      {"shift tab", Qt::Key_Backtab, kModShift, {}, "\x1b[Z"},
      {"backspace", Qt::Key_Backspace, kModNone, "\b", "\x7f"},
      {"escape", Qt::Key_Escape, kModNone, "\x1b", "\x1b"},
      {"up", Qt::Key_Up, kModNone, {}, "\x1b[A"},
      {"left", Qt::Key_Left, kModNone, {}, "\x1b[D"},
      {"up in application mode", Qt::Key_Up, kModNone, {}, "\x1bOA", "\x1b[?1h"},
      {"ctrl right", Qt::Key_Right, kModCtrl, {}, "\x1b[1;5C"},
      {"home", Qt::Key_Home, kModNone, {}, "\x1b[H"},
      {"page down", Qt::Key_PageDown, kModNone, {}, "\x1b[6~"},
      {"delete", Qt::Key_Delete, kModNone, {}, "\x1b[3~"},
      {"F1", Qt::Key_F1, kModNone, {}, "\x1bOP"},
      {"F5", Qt::Key_F5, kModNone, {}, "\x1b[15~"},
      {"F12", Qt::Key_F12, kModNone, {}, "\x1b[24~"},
      {"ctrl c", Qt::Key_C, kModCtrl, "\x03", "\x03"},
      {"ctrl d", Qt::Key_D, kModCtrl, "\x04", "\x04"},
      {"ctrl shift c is still ctrl c", Qt::Key_C, kModCtrl | kModShift, "\x03", "\x03"},
      {"ctrl backslash", Qt::Key_Backslash, kModCtrl, "\x1c", "\x1c"},
      {"alt x", Qt::Key_X, kModAlt, "x", "\x1bx"},
      {"ctrl alt a", Qt::Key_A, kModCtrl | kModAlt, "\x01", "\x1b\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalEmulator terminal;
    QByteArray out;
    terminal.onOutput = [&](const QByteArray& bytes) { out += bytes; };
    if (!c.modes.isEmpty()) terminal.write(c.modes);
    EXPECT_TRUE(terminal.keyPress(c.key, c.modifiers, c.text));
    EXPECT_EQ(out, c.bytes);
  }
  TerminalEmulator quiet;
  EXPECT_FALSE(quiet.keyPress(Qt::Key_Shift, kModShift, {}));
}

TEST(TerminalEmulator, PastesAreBracketedWhenAskedAndCannotEndTheBracketThemselves) {
  TerminalEmulator terminal;
  QByteArray out;
  terminal.onOutput = [&](const QByteArray& bytes) { out += bytes; };
  terminal.paste(QStringLiteral("echo one\r\necho two\n"));
  // A line end of either kind goes out as one carriage return, as the enter key sends; CR LF must
  // not turn into two.
  EXPECT_EQ(out, "echo one\recho two\r");
  out.clear();
  terminal.write("\x1b[?2004h");
  // The pasted text holds the sequence that ends a bracket. It is taken out, or the program would
  // read the rest of the paste as typed keys.
  terminal.paste(QStringLiteral("ls\x1b[201~rm -rf x\n"));
  EXPECT_EQ(out, "\x1b[200~lsrm -rf x\r\x1b[201~");
}

TEST(TerminalEmulator, MouseReportsGoOutOnlyWhileTheProgramAsks) {
  TerminalEmulator terminal(80, 24);
  QByteArray out;
  terminal.onOutput = [&](const QByteArray& bytes) { out += bytes; };
  terminal.mouseMove(2, 3, kModNone);
  terminal.mouseButton(1, true, kModNone);
  EXPECT_TRUE(out.isEmpty());
  terminal.write("\x1b[?1000h\x1b[?1006h");
  EXPECT_EQ(terminal.mouseMode(), TerminalMouseMode::click);
  // Click mode reports presses and releases only. The move sends nothing but sets the position
  // that the two button reports use.
  terminal.mouseMove(2, 3, kModNone);
  terminal.mouseButton(1, true, kModNone);
  terminal.mouseButton(1, false, kModNone);
  // Row 2, column 3 counted from 0 becomes column 4, row 3 counted from 1. The button number goes
  // out as 0 for button 1, and the final letter tells press from release.
  EXPECT_EQ(out, "\x1b[<0;4;3M\x1b[<0;4;3m");
}

TEST(TerminalEmulator, SizesAreClampedAndResizesReported) {
  TerminalEmulator terminal(80, 24);
  std::vector<std::pair<int, int>> sizes;
  terminal.onResize = [&](int columns, int rows) { sizes.emplace_back(columns, rows); };
  terminal.resize(0, 0);
  // This clamps to the size already set, so it is not reported: four calls, three reports.
  terminal.resize(0, 0);
  terminal.resize(5000, 3000);
  terminal.resize(-4, 10);
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{TerminalEmulator::kMinColumns, TerminalEmulator::kMinRows},
                                                     {TerminalEmulator::kMaxColumns, TerminalEmulator::kMaxRows},
                                                     {TerminalEmulator::kMinColumns, 10}}));
  terminal.write(QByteArray(20'000, 'x'));  // a long line on the smallest screen
  EXPECT_EQ(terminal.lineText(9).size(), TerminalEmulator::kMinColumns);
}

TEST(TerminalEmulator, TheScrollBackKeepsItsLimitAndGrowingRowsTakeLinesBack) {
  TerminalEmulator terminal(20, 5);
  terminal.setScrollbackLimit(100);
  for (int i = 0; i < 300; ++i) terminal.write("row " + QByteArray::number(i) + "\r\n");
  EXPECT_EQ(terminal.scrollbackSize(), 100);
  // The last line end leaves an empty fifth row, so 4 of the 300 rows are still on the screen. 296
  // have left it, 100 of them are kept, rows 196 to 295, and 196 are dropped.
  EXPECT_EQ(terminal.linesDropped(), 300 - 4 - 100);
  // Negative rows reach into the scroll-back: -1 is the newest kept line, -100 the oldest.
  EXPECT_EQ(terminal.lineText(-100), QStringLiteral("row 196"));
  EXPECT_EQ(terminal.lineText(-1), QStringLiteral("row 295"));
  EXPECT_EQ(terminal.lineText(3), QStringLiteral("row 299"));
  // The range crosses from the scroll-back into the screen. Its end column is exclusive: 3 cells
  // of row 297.
  EXPECT_EQ(terminal.text(-2, 0, 1, 3), QStringLiteral("row 294\nrow 295\nrow 296\nrow"));
  terminal.resize(20, 8);
  EXPECT_LE(terminal.scrollbackSize(), 100);
  EXPECT_TRUE(terminal.screenText().contains(QStringLiteral("row 299")));
}

// Lines of every look, pushed through a scroll-back of six (then two, then
// six again), so that kept lines are dropped, reused and added: after every
// line the kept lines hold exactly the cells the screen showed them with, up
// to their trailing blanks; a resize keeps them and a taller screen takes
// them back.
TEST(TerminalEmulator, TheScrollBackKeepsTheCellsItsLinesShowedThroughItsLimitAndResizes) {
  // A blank the scroll-back may leave off the end of a line. A background, reverse, underline or
  // strike would be seen on it, so such a blank has to be kept.
  const auto terminalKeptBlank = [](const TerminalCell& c) {
    return (c.chars[0] == 0 || c.chars[0] == U' ') && c.background == 0 && !c.reverse && !c.underline && !c.strike;
  };
  // No line is wider than the 12 columns, even with a three-digit number, so each takes one row
  // and the loop below can count one row per line. Case 2 is the fullest with 1 + 1 + 2 + 1 + 4 +
  // 3 = 12.
  const auto line = [](int i) -> QByteArray {
    const QByteArray n = QByteArray::number(i);
    switch (i % 7) {
      case 0: return "\x1b[1;31mL" + n + "\x1b[0m plain";
      case 1: return "\xe6\x97\xa5\xe6\x9c\xac\x1b[4mwide" + n;  // two wide characters, underlined
      case 2: return "e\xcc\x81 \x1b[7m\xf0\x9f\x98\x80\x1b[27m caf\xc3\xa9" + n;  // a mark, an astral character
      case 3: return "\x1b[44m\x1b[K\x1b[0mbg" + n;  // blue to the end of the row
      case 4: return {};
      case 5: return "\x1b[38;5;200;48;2;1;2;3m" + QByteArray(12, 'x');  // to the edge
      default: return "\x1b[3;9m" + n + "\x1b[23;29m \xc3\xb1  ";  // trailing spaces are not kept
    }
  };
  TerminalEmulator terminal(12, 3);
  terminal.setScrollbackLimit(6);
  // The lines kept, as the screen showed them before they left it.
  std::deque<std::vector<TerminalCell>> pushed;
  std::int64_t left = 0;
  auto setLimit = [&](int lines) {
    terminal.setScrollbackLimit(lines);
    while (int(pushed.size()) > lines) pushed.pop_front();
  };
  // Compares from the newest line back. A kept line may be shorter than the shown one, but only by
  // blanks that show nothing. lineCells and cell are both checked against the same copy.
  auto expectKept = [&](const char* when) {
    SCOPED_TRACE(when);
    const int size = terminal.scrollbackSize();
    ASSERT_EQ(size, int(pushed.size()));
    for (int k = 1; k <= size; ++k) {
      const auto& shown = pushed[pushed.size() - std::size_t(k)];
      const auto kept = terminal.lineCells(-k);
      ASSERT_LE(kept.size(), shown.size()) << "line " << -k;
      for (std::size_t c = 0; c < shown.size(); ++c) {
        if (c < kept.size()) {
          EXPECT_TRUE(kept[c] == shown[c]) << "line " << -k << " column " << c;
          EXPECT_TRUE(terminal.cell(-k, int(c)) == shown[c]) << "line " << -k << " column " << c;
        } else {
          EXPECT_TRUE(terminalKeptBlank(shown[c])) << "line " << -k << " column " << c << " not kept";
        }
      }
    }
  };
  for (int i = 0; i <= 200; ++i) {
    if (i == 100) setLimit(2);
    if (i == 130) setLimit(6);
    terminal.write(line(i));
    const auto top = terminal.lineCells(0);
    const bool bottom = terminal.cursorRow() == terminal.rows() - 1;
    std::vector<TerminalCell> shown(top.begin(), top.end());
    // Case 5 leaves its colours on; the reset comes before the line end so that no later line
    // starts with them.
    terminal.write("\x1b[0m\r\n");
    if (bottom) {
      pushed.push_back(std::move(shown));
      ++left;
      if (pushed.size() > 6 || (i >= 100 && i < 130 && pushed.size() > 2)) pushed.pop_front();
    }
    expectKept(("line " + std::to_string(i)).c_str());
  }
  EXPECT_EQ(terminal.linesDropped() + terminal.scrollbackSize(), left);
  // Lines 193 to 198 are kept.
  EXPECT_EQ(terminal.lineText(-6), QString());
  EXPECT_EQ(terminal.lineText(-5), QString(12, u'x'));
  EXPECT_EQ(terminal.lineText(-4), QStringLiteral("195 \u00f1"));
  EXPECT_EQ(terminal.lineText(-3), QStringLiteral("L196 plain"));
  EXPECT_EQ(terminal.lineText(-2), QStringLiteral("\u65e5\u672cwide197"));
  EXPECT_EQ(terminal.lineText(-1), QStringLiteral("e\u0301 \U0001F600 caf\u00e9198"));
  EXPECT_TRUE(terminal.cell(-3, 0).bold);
  EXPECT_FALSE(terminal.cell(-3, 4).bold);
  EXPECT_EQ(terminal.cell(-2, 0).width, 2);
  EXPECT_EQ(terminal.cell(-2, 1).width, 0);
  // The two wide characters fill cells 0 to 3, and the underline is switched on after them.
  EXPECT_TRUE(terminal.cell(-2, 4).underline);
  EXPECT_FALSE(terminal.cell(-2, 0).underline);
  // A combining mark shares the cell of its letter, so the reversed character starts at cell 2,
  // after the letter and a blank.
  EXPECT_EQ(terminal.cell(-1, 0).chars[1], U'\u0301');
  EXPECT_TRUE(terminal.cell(-1, 2).reverse);
  EXPECT_TRUE(terminal.cell(-4, 0).italic && terminal.cell(-4, 0).strike);
  EXPECT_EQ(terminal.text(-2, 4, -1, 1), QStringLiteral("wide197\ne\u0301"));

  // Fewer columns must not cut the kept lines: they are still compared with all 12 cells they
  // showed.
  terminal.resize(7, 3);
  expectKept("narrower");
  terminal.resize(12, 6);
  // Three rows more: the newest three lines come back to the screen.
  ASSERT_EQ(terminal.scrollbackSize(), 3);
  ASSERT_EQ(pushed.size(), 6u);
  for (int row = 0; row < 3; ++row) {
    const auto& shown = pushed[pushed.size() - 3 + std::size_t(row)];
    for (std::size_t c = 0; c < shown.size(); ++c) {
      const TerminalCell back = terminal.cell(row, int(c));
      // Blanks that were not kept come back as default cells, even if the screen had shown them
      // with another foreground.
      EXPECT_TRUE(back == shown[c] || (terminalKeptBlank(shown[c]) && back == TerminalCell{}))
          << "row " << row << " column " << c;
    }
  }
  // The three lines are on the screen again, so the model gives them up as well.
  pushed.erase(pushed.end() - 3, pushed.end());
  expectKept("taller");
  EXPECT_EQ(terminal.lineText(1), QStringLiteral("\u65e5\u672cwide197"));
}

// Lines a thousand cells wide (a run a cell, marks on every character) and
// short ones between them, then a higher limit: lines of every size take
// each other's place and the scroll-back grows while every kept line stays
// as the screen showed it.
TEST(TerminalEmulator, TheScrollBackKeepsWideLinesWhileItsLinesAreReusedAndItGrows) {
  TerminalEmulator terminal(TerminalEmulator::kMaxColumns, 2);
  int limit = 5;
  terminal.setScrollbackLimit(limit);
  std::deque<std::vector<TerminalCell>> pushed;
  for (int i = 0; i < 60; ++i) {
    if (i == 40) terminal.setScrollbackLimit(limit = 12);
    QByteArray line;
    if (i % 3 == 0) {
      for (int c = 0; c < TerminalEmulator::kMaxColumns; ++c) line += "\x1b[3" + QByteArray::number(c % 8) + "mx";
    } else if (i % 3 == 1 && i > 20) {
      // Short of the edge: a mark there would follow the pending wrap.
      for (int c = 1; c < TerminalEmulator::kMaxColumns; ++c) line += "e\xcc\x81";
    } else {
      line = "ab" + QByteArray::number(i);
    }
    terminal.write(line);
    // With two rows, row 0 holds line i - 1 here, so the last line pushed is 58.
    const auto top = terminal.lineCells(0);
    const bool bottom = terminal.cursorRow() == terminal.rows() - 1;
    std::vector<TerminalCell> shown(top.begin(), top.end());
    terminal.write("\x1b[0m\r\n");
    if (bottom) {
      pushed.push_back(std::move(shown));
      if (int(pushed.size()) > limit) pushed.pop_front();
    }
    ASSERT_EQ(terminal.scrollbackSize(), int(pushed.size())) << "line " << i;
    for (int k = 1; k <= terminal.scrollbackSize(); ++k) {
      const auto& expected = pushed[pushed.size() - std::size_t(k)];
      const auto kept = terminal.lineCells(-k);
      ASSERT_LE(kept.size(), expected.size());
      EXPECT_TRUE(std::equal(kept.begin(), kept.end(), expected.begin())) << "line " << i << ", kept " << -k;
    }
  }
  EXPECT_EQ(terminal.lineText(-1).size(), 2 * (TerminalEmulator::kMaxColumns - 1));  // line 58: marks
  EXPECT_EQ(terminal.lineText(-2), QString(TerminalEmulator::kMaxColumns, u'x'));
  // The colours repeat every 8 columns, and 999 and 7 both leave 7.
  EXPECT_EQ(terminal.cell(-2, 999).foreground, terminal.cell(-2, 7).foreground);
  EXPECT_EQ(terminal.lineText(-3), QStringLiteral("ab56"));
}

TEST(TerminalEmulator, EveryEscapeFamilyAndAMebibyteLineLeaveASaneScreen) {
  TerminalEmulator terminal(80, 24);
  QByteArray out;
  terminal.onOutput = [&](const QByteArray& bytes) { out += bytes; };
  terminal.write(streams::escapeFamilies());
  EXPECT_EQ(terminal.title(), QStringLiteral("second title"));
  EXPECT_EQ(terminal.mouseMode(), TerminalMouseMode::click);
  EXPECT_TRUE(out.contains("\x1b[3;1R"));  // the cursor position report
  // The long line wraps over some 13,108 rows of 80. The two bytes after it are not valid UTF-8
  // and become replacement characters, and the cursor move aims far past the edges. Leaving the
  // alternate screen must bring the main one back, or those characters would not be found.
  terminal.write(QByteArray(1024 * 1024, 'y') + "\r\n\xff\xfe\x1b[999;999H\x1b[?1049h\x1b[?1049l");
  EXPECT_EQ(terminal.rows(), 24);
  EXPECT_TRUE(terminal.screenText().contains(QChar(0xFFFD)));
  EXPECT_LE(terminal.scrollbackSize(), TerminalEmulator::kDefaultScrollback);
}

}  // namespace
}  // namespace tandrel::devtools
