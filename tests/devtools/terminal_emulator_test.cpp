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

namespace tandrel::devtools {
namespace {

namespace streams = testing::terminal_streams;

std::string oracleScreen(int columns, int rows, const std::vector<QByteArray>& chunks) {
  Json input = {{"columns", columns}, {"rows", rows}, {"chunks", Json::array()}};
  for (const auto& chunk : chunks) input["chunks"].push_back(chunk.toBase64().toStdString());
  const auto result = testing::runNode({QString::fromStdString(testing::sourceDir() + "/tests/devtools/xterm_screen.mjs")},
                                       QByteArray::fromStdString(input.dump()));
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
  const std::string expected = oracleScreen(60, 14, {listing});
  for (qsizetype cut = 1; cut < listing.size(); ++cut) {
    ASSERT_EQ(screenOf(60, 14, {listing.left(cut), listing.mid(cut)}), expected) << "cut at " << cut;
  }
  EXPECT_NE(expected.find("caf\xc3\xa9.txt"), std::string::npos);
}

TEST(TerminalEmulator, ColoursAttributesAndTheCursorComeFromTheStream) {
  TerminalEmulator terminal(40, 5, TerminalPalette{{0xFF000000, 0xFFCD3131}, 0xFFCCCCCC, 0xFF1E1E1E});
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
  EXPECT_EQ(out, "echo one\recho two\r");
  out.clear();
  terminal.write("\x1b[?2004h");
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
  terminal.mouseMove(2, 3, kModNone);
  terminal.mouseButton(1, true, kModNone);
  terminal.mouseButton(1, false, kModNone);
  EXPECT_EQ(out, "\x1b[<0;4;3M\x1b[<0;4;3m");
}

TEST(TerminalEmulator, SizesAreClampedAndResizesReported) {
  TerminalEmulator terminal(80, 24);
  std::vector<std::pair<int, int>> sizes;
  terminal.onResize = [&](int columns, int rows) { sizes.emplace_back(columns, rows); };
  terminal.resize(0, 0);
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
  EXPECT_EQ(terminal.linesDropped(), 300 - 4 - 100);
  EXPECT_EQ(terminal.lineText(-100), QStringLiteral("row 196"));
  EXPECT_EQ(terminal.lineText(-1), QStringLiteral("row 295"));
  EXPECT_EQ(terminal.lineText(3), QStringLiteral("row 299"));
  EXPECT_EQ(terminal.text(-2, 0, 1, 3), QStringLiteral("row 294\nrow 295\nrow 296\nrow"));
  terminal.resize(20, 8);
  EXPECT_LE(terminal.scrollbackSize(), 100);
  EXPECT_TRUE(terminal.screenText().contains(QStringLiteral("row 299")));
}

TEST(TerminalEmulator, EveryEscapeFamilyAndAMebibyteLineLeaveASaneScreen) {
  TerminalEmulator terminal(80, 24);
  QByteArray out;
  terminal.onOutput = [&](const QByteArray& bytes) { out += bytes; };
  terminal.write(streams::escapeFamilies());
  EXPECT_EQ(terminal.title(), QStringLiteral("second title"));
  EXPECT_EQ(terminal.mouseMode(), TerminalMouseMode::click);
  EXPECT_TRUE(out.contains("\x1b[3;1R"));  // the cursor position report
  terminal.write(QByteArray(1024 * 1024, 'y') + "\r\n\xff\xfe\x1b[999;999H\x1b[?1049h\x1b[?1049l");
  EXPECT_EQ(terminal.rows(), 24);
  EXPECT_TRUE(terminal.screenText().contains(QChar(0xFFFD)));
  EXPECT_LE(terminal.scrollbackSize(), TerminalEmulator::kDefaultScrollback);
}

}  // namespace
}  // namespace tandrel::devtools
