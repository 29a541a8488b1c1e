// The terminal view's painting as the window shows it: a view that copies
// the glyphs it drew before shows, after every step, the pixels of a view
// that draws every glyph, both fed the same output in windows of the same
// size.

#include "devtools/views/terminal_view.h"

#include "components/ui/studio_fonts.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tandrel::devtools {
namespace {

struct TerminalViewWindow {
  explicit TerminalViewWindow(bool copies) {
    window.resize(700, 420);
    view = new TandrelTerminalView(terminal, true, QMargins(12, 12, 12, 12), false, &window);
    view->setCellCopies(copies);
    view->setGeometry(window.rect());
    window.show();
    (void)testing::windowOf(&window);
  }
  QImage shown() { return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage(); }

  TerminalEmulator terminal{80, 24, TerminalTheme::palette()};
  QWidget window;
  TandrelTerminalView* view = nullptr;
};

// Coloured lines, every third with glyphs that reach past their cells
// (box lines meant to join the next row's, descenders, italics): the rows
// under those are drawn, the rest copied.
QByteArray terminalViewLines(int count) {
  QByteArray out;
  for (int i = 0; i < count; ++i) {
    if (i % 3 == 0) out += "\xe2\x94\x82\xe2\x94\x83\xe2\x95\x91gjpqy_\x1b[3mfly\x1b[23m ";
    out += "\x1b[3" + QByteArray::number(1 + i % 7) + "m" + QByteArray::number(i).rightJustified(5, '0') +
           "\x1b[0m ls \x1b[1;34mbin\x1b[0m \x1b[4;32mdone\x1b[0m\r\n";
  }
  return out;
}

TEST(TandrelTerminalViewPaint, CopiedGlyphsShowWhatDrawnOnesShow) {
  const auto fonts = studio::loadStudioFonts(QString::fromStdString(testing::binaryDir()) +
                                             QStringLiteral("/share/tandrel_studio/assets/fonts"));
  ASSERT_TRUE(fonts.ok()) << fonts.failures.join(u"; ").toStdString();
  TerminalViewWindow copying(true);
  TerminalViewWindow drawing(false);
  struct Step {
    const char* what;
    std::function<void(TerminalViewWindow&)> apply;
  };
  const std::vector<Step> steps = {
      {"coloured lines", [](TerminalViewWindow& w) { w.terminal.write(terminalViewLines(10)); }},
      {"scrolled by a screen and more", [](TerminalViewWindow& w) { w.terminal.write(terminalViewLines(300)); }},
      {"backgrounds, reverse and strike",
       [](TerminalViewWindow& w) {
         w.terminal.write("\x1b[41;97m alert \x1b[0m \x1b[7mreversed\x1b[27m \x1b[9mstruck\x1b[29m "
                          "\x1b[48;5;22;38;5;214m amber \x1b[0m \x1b[38;2;10;200;90mrgb\x1b[0m\r\n");
       }},
      {"wide characters and marks",
       [](TerminalViewWindow& w) {
         w.terminal.write("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e caf\xc3\xa9 e\xcc\x81 \xf0\x9f\x93\x9d ok\r\n");
       }},
      {"a full-screen frame",
       [](TerminalViewWindow& w) {
         w.terminal.write("\x1b[?1049h\x1b[2J\x1b[5;10H\x1b[1;33mframe\x1b[0m\x1b[10;1H\x1b[44m status \x1b[0m");
       }},
      {"the frame left", [](TerminalViewWindow& w) { w.terminal.write("\x1b[?1049l more\r\n"); }},
      {"the window resized",
       [](TerminalViewWindow& w) {
         w.window.resize(520, 300);
         w.view->setGeometry(w.window.rect());
       }},
      {"scrolled back with the wheel",
       [](TerminalViewWindow& w) {
         testing::wheelAt(testing::windowOf(&w.window), testing::windowPosition(w.view->viewport(), {100, 100}),
                          QPoint(0, 360));
       }},
      {"back to the live screen with new output",
       [](TerminalViewWindow& w) {
         w.view->scrollToLive();
         w.terminal.write(terminalViewLines(7));
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.apply(copying);
    step.apply(drawing);
    // A paint moves the scroll bar, painted in the turn after.
    testing::runQueued();
    testing::runQueued();
    const QImage copied = copying.shown();
    const QImage drawn = drawing.shown();
    ASSERT_EQ(copied.size(), drawn.size());
    EXPECT_TRUE(copied == drawn);
    EXPECT_EQ(copying.view->scrollOffset(), drawing.view->scrollOffset());
  }
  EXPECT_GT(copying.view->glyphsCopied(), 0) << "the copies were taken";
  EXPECT_EQ(drawing.view->glyphsCopied(), 0);
}

}  // namespace
}  // namespace tandrel::devtools
