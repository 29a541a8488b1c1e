/*
 * Drives a real Markdown viewer inside a shown window and compares its views, geometry, clipboard
 * text and link calls with what the given text should produce. Most tests share a fixture that
 * installs a fake clock before the viewer exists, so work the viewer puts off runs when a test
 * advances that clock. A typical test sets the text, measures or paints, advances the clock and
 * then looks at the views, and the order matters because grids and highlighting wait for a paint.
 * The last two tests need no clock: one covers when views are made and remade, the other the font
 * sizes and styles computed for a window.
 */
#include "async/clock.h"
#include "components/data_grid/in_memory/in_memory_table.h"
#include "components/file_preview/markdown_viewer.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/nearest_ancestor.h"
#include "support/code_highlighter_assets.h"
#include "support/window_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace tandrel::studio {
namespace {

class MarkdownViewerTest : public ::testing::Test {
protected:
  // Runs once, before the first test of the suite, so the highlighter setup is shared by the tests
  // and must not be changed by one of them.
  static void SetUpTestSuite() { testing::useBuiltCodeHighlighter(); }

  // The side margins of 20 leave 1000 - 2 * 20 = 960 pixels for the blocks, the width later tests
  // pass to heightForWidth() of a single block. The window is shown last, with the viewer's
  // geometry and link opener already in place.
  MarkdownViewerTest() {
    window.resize(1000, 800);
    viewer = new MarkdownViewer(QString(), QMargins(20, 20, 20, 20), true, false, std::nullopt, &window);
    viewer->setGeometry(0, 0, 1000, 800);
    viewer->setLinkOpener([this](const QUrl& url) { opened.push_back(url); });
    window.show();
  }

  template <class View>
  std::vector<View*> viewsOf() const {
    // Walks the widget tree below the viewer, so a view that is currently kept outside that tree
    // is not found. Tests index the result as if it were in the order of the text.
    std::vector<View*> out;
    for (auto* view : findDescendants<View>(viewer)) out.push_back(view);
    return out;
  }
  // Lays the viewer out at its height and paints it once.
  void render() {
    // At the window's 800 pixels a long text would be clipped, and blocks further down would miss
    // the paint that makes them create their parts. The grabbed picture itself is not needed.
    viewer->resize(1000, viewer->heightForWidth(1000));
    (void)viewer->grab();
  }
  // Paints, lets the shown blocks make their parts, paints those, and lets
  // the code shown be highlighted.
  void showAll() {
    for (int pass = 0; pass < 2; ++pass) {
      render();
      // A zero advance runs what is already due without letting time pass, so work with a real
      // delay, such as highlighting changed code again, stays pending.
      clock.advance(async::Duration(0));
    }
  }

  // The order of these members matters. The clock is installed before the constructor makes the
  // viewer, and since members are destroyed in reverse, the window and its viewer go while the
  // clock is still there.
  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  QWidget window;
  // Owned by the window as its Qt child, so the fixture never deletes it.
  MarkdownViewer* viewer;
  // Addresses handed to the link opener, in the order of the clicks; nothing is really opened.
  std::vector<QUrl> opened;
};

// Five fences cover a missing language, an alias, an unknown name, a known name and a diff.
TEST_F(MarkdownViewerTest, CodeBlocksHaveLabelsCopyAndHighlighting) {
  viewer->setData(
      "```\nplain\n```\n\n```py\nx = 'a'\n```\n\n```Unknown-Lang\nzz\n```\n\n```cpp\nint main() {}\n\n```\n\n"
      "```diff\n--- a/x\n+++ b/x\n-old\n+new\n same\n```\n");
  const auto blocks = viewsOf<MarkdownCodeBlockView>();
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0]->label(), "text");
  EXPECT_EQ(blocks[1]->label(), "python");
  EXPECT_EQ(blocks[2]->label(), "lang");  // the class's last part, lowercased
  // Label and language are separate: the label still shows part of the unknown name, while the
  // code is treated as plain text.
  EXPECT_EQ(blocks[2]->languageId(), "plaintext");
  EXPECT_EQ(blocks[3]->label(), "cpp");
  // The final line end (and the empty line before it) is not shown or copied.
  EXPECT_EQ(blocks[3]->copyText(), "int main() {}\n");
  // The carriage return is dropped with its line feed, and the line end at the close adds no empty
  // third line.
  EXPECT_EQ(MarkdownCodeBlockView::codeLines("a\r\nb\n"), (QStringList{"a", "b"}));

  // The fence holds one line of code and one empty line, so its text ends in two line ends and the
  // copy in one.
  testing::click(blocks[3]->copyButton());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "int main() {}\n");

  // Highlighting waits for the first paint, then for its turn.
  EXPECT_FALSE(blocks[1]->code()->isHighlighted());
  showAll();
  EXPECT_TRUE(blocks[1]->code()->isHighlighted());
  const auto& python = blocks[1]->code()->lineLayouts().front()->formats();
  ASSERT_FALSE(python.isEmpty());
  EXPECT_EQ(python.front().format.foreground().color(), QColor("#e6db74"));  // the string, in Monokai Sublime
  // Unknown languages stay plain.
  EXPECT_TRUE(blocks[2]->code()->lineLayouts().front()->formats().isEmpty());

  // Diff lines: one per line, added and removed ones with backgrounds, the
  // headers without.
  auto* diff = blocks[4]->code();
  EXPECT_TRUE(diff->isDiff());
  EXPECT_EQ(diff->lineLayouts().size(), 5u);
  // Header lines begin with the same characters as removed and added lines, so a check of the
  // first character alone would color them too.
  EXPECT_FALSE(MarkdownCodeText::diffLineBackground("--- a/x"));
  EXPECT_FALSE(MarkdownCodeText::diffLineBackground("+++ b/x"));
  EXPECT_FALSE(MarkdownCodeText::diffLineBackground(" same"));
  ASSERT_TRUE(MarkdownCodeText::diffLineBackground("+new"));
  ASSERT_TRUE(MarkdownCodeText::diffLineBackground("-old"));
  // Comparing channels asks for a greenish and a reddish background without tying the test to
  // exact colors.
  EXPECT_GT(MarkdownCodeText::diffLineBackground("+new")->green(), MarkdownCodeText::diffLineBackground("+new")->red());
  EXPECT_GT(MarkdownCodeText::diffLineBackground("-old")->red(), MarkdownCodeText::diffLineBackground("-old")->green());
}

TEST_F(MarkdownViewerTest, StreamedTextIsLaidOutFromTheChangedBlock) {
  QString text = "# Title\n\nFirst paragraph.\n\n```py\nx = 1\n```\n\nStreaming";
  viewer->setData(text);
  showAll();
  // A copy of the view pointers, so the comparison further down can tell kept views from ones made
  // anew.
  const auto before = viewer->blockViews();
  ASSERT_EQ(before.size(), 4u);
  const QRect codeGeometry = before[2]->geometry();
  auto* code = viewsOf<MarkdownCodeBlockView>().front()->code();
  ASSERT_TRUE(code->isHighlighted());

  // The first two pieces extend block 3, the last paragraph, and the third adds block 4. Layout
  // may therefore never start before index 3.
  for (const char* piece : {" text", " goes on", "\n\nand a new paragraph"}) {
    text += piece;
    viewer->setData(text);
    EXPECT_GE(viewer->lastLayoutStart(), 3u) << piece;
  }
  const auto after = viewer->blockViews();
  ASSERT_EQ(after.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(after[i], before[i]);  // the same views
  EXPECT_EQ(after[2]->geometry(), codeGeometry);
  EXPECT_TRUE(code->isHighlighted());  // finished blocks keep their highlighting

  // Streamed code keeps the highlighting of what did not change and is
  // highlighted again once it stays unchanged.
  text += "\n\n```py\ny = 'a'";
  viewer->setData(text);
  showAll();
  auto* streaming = viewsOf<MarkdownCodeBlockView>().back()->code();
  ASSERT_TRUE(streaming->isHighlighted());
  text += " + 'b'";
  viewer->setData(text);
  EXPECT_FALSE(streaming->isHighlighted());
  EXPECT_FALSE(streaming->lineLayouts().front()->formats().isEmpty());
  render();
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_FALSE(streaming->isHighlighted());
  // Now 300 ms have passed since the change. The delay may lie anywhere above 100 ms and up to 300
  // ms for this test to hold.
  clock.advance(std::chrono::milliseconds(200));
  EXPECT_TRUE(streaming->isHighlighted());
}

// Clicks three links and expects two calls of the opener, the javascript one being ignored.
TEST_F(MarkdownViewerTest, OnlyAllowedLinksOpen) {
  viewer->setData("[safe](https://example.com/x) [unsafe](javascript:alert(1)) [mail](mailto:a@b.c) <b>raw</b>");
  render();
  auto* text = viewsOf<MarkdownTextView>().front();
  EXPECT_TRUE(text->textLayout().text().contains("<b>raw</b>"));
  const QString shown = text->textLayout().text();
  const auto clickOn = [&](const QString& word) {
    // Takes the first match. "unsafe" also contains "safe", so the safe link has to come first in
    // the text.
    const int start = int(shown.indexOf(word));
    const QRectF box = text->textLayout().boxesOf(start, start + int(word.size())).front();
    testing::click(text, Qt::LeftButton, Qt::NoModifier, box.center().toPoint());
  };
  clickOn("safe");
  clickOn("unsafe");
  clickOn("mail");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl("https://example.com/x"));
  EXPECT_EQ(opened[1], QUrl("mailto:a@b.c"));
  // The link that may not open looks like the text around it.
  const auto formats = markdownSpanFormats(text->block(), viewer->config());
  // One format each for the safe and the mail link; the raw HTML is plain text and adds none.
  EXPECT_EQ(formats.size(), 2);
}

TEST_F(MarkdownViewerTest, TablesAreReadOnlyGridsBehindABarrier) {
  // The header fixes three columns. The short row is filled up with empty cells, and the 7 in the
  // long row is dropped.
  viewer->setData("| a | b | c |\n|---|---|---|\n| 1 |\n| 4 | 5 | 6 | 7 |\n\n|   |   |\n|---|---|\n|   |   |\n");
  const auto tables = viewsOf<MarkdownTableView>();
  ASSERT_EQ(tables.size(), 2u);
  // The grid is made when the table is first painted.
  EXPECT_TRUE(viewsOf<data_grid::InMemoryTable>().empty());
  showAll();
  // Two tables but one grid, as the table without text never gets one, even after painting.
  EXPECT_EQ(viewsOf<data_grid::InMemoryTable>().size(), 1u);
  auto* grid = tables[0]->table();
  ASSERT_NE(grid, nullptr);
  EXPECT_NE(nearestAncestor<CoordinatedSecondaryTapBarrier>(grid), nullptr);
  const auto& options = grid->options();
  EXPECT_EQ(options.height, 420);
  EXPECT_FALSE(options.lockScroll);
  EXPECT_TRUE(options.lockEnclosingScroll);
  EXPECT_TRUE(options.autoSizeRows);
  EXPECT_EQ(options.maxColumnWidth, 300);
  EXPECT_EQ(options.maxRowHeight, 300);
  EXPECT_FALSE(options.showRowNumbers);
  EXPECT_EQ(grid->columnCount(), 3);
  // Row 0 is the first body row; the header is not counted.
  EXPECT_EQ(grid->cellText(0, 2), "");
  EXPECT_EQ(grid->cellText(1, 2), "6");
  EXPECT_EQ(tables[0]->heightForWidth(900), 420);
  // A table without cell text shows nothing.
  EXPECT_EQ(tables[1]->table(), nullptr);
  EXPECT_EQ(tables[1]->heightForWidth(900), 0);
}

TEST_F(MarkdownViewerTest, SelectsAndCopiesAcrossBlocks) {
  viewer->setData("# Head\n\nOne two.\n\n```\ncode\n```\n");
  viewer->selectAll();
  // Blocks are joined by a single line end, whatever blank lines stood between them, and the
  // Markdown marks are left out.
  EXPECT_EQ(viewer->selectedText(), "Head\nOne two.\ncode");
  viewer->setFocus();
  testing::pressKey(viewer, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Head\nOne two.\ncode");
}

// A message of a megabyte renders without highlighting or painting
// anything it does not show; the time is printed for the record.
TEST_F(MarkdownViewerTest, RendersAMegabyteMessage) {
  // One unit is 172 characters and five blocks: heading, paragraph, list, table and code. Passing
  // a million characters takes 5814 units, about 29,000 blocks, well above the 20,000 checked
  // below.
  QString unit = "## Section\n\nSome prose with **bold** and `code` and a [link](https://example.com).\n\n"
                 "- item one\n- item two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```cpp\nint f() { return 1; }\n```\n\n";
  QString text;
  while (text.size() < 1'000'000) text += unit;
  QElapsedTimer timer;
  timer.start();
  viewer->setData(text);
  const int height = viewer->heightForWidth(1000);
  std::printf("[          ] a %lld-character message: %lld ms to parse and lay out (%zu blocks, %d px)\n",
              static_cast<long long>(text.size()), static_cast<long long>(timer.elapsed()),
              viewer->document().blocks().size(), height);
  EXPECT_GT(height, 100000);
  EXPECT_GT(viewer->document().blocks().size(), 20000u);
  // Views are made only for the blocks measured: a bounded number of
  // widgets, not one per block of the message.
  EXPECT_LT(viewer->madeBlockViewCount(), 300u);
  // A view is made in order to measure its block, so the two counts must agree; a higher view
  // count would mean widgets built for nothing.
  EXPECT_EQ(viewer->madeBlockViewCount(), viewer->measuredBlockCount());
  // Only what is shown and a screen below it was measured before control
  // went back to the event loop; one more turn measures one more slice.
  const std::size_t measured = viewer->measuredBlockCount();
  EXPECT_GT(measured, 0u);
  EXPECT_LT(measured, 300u);
  // Runs the next piece of waiting work. A false result would mean that nothing was scheduled
  // although most blocks are still unmeasured.
  ASSERT_TRUE(clock.advanceToNext());
  EXPECT_GT(viewer->measuredBlockCount(), measured);
  EXPECT_LT(viewer->measuredBlockCount(), measured + 600);
  EXPECT_LT(viewer->madeBlockViewCount(), measured + 600);
  for (auto* code : viewsOf<MarkdownCodeText>()) {
    // FAIL() returns from the test, so the first highlighted block is reported once instead of for
    // thousands of views.
    if (code->isHighlighted()) FAIL() << "code was highlighted before it was shown";
  }
  EXPECT_TRUE(viewsOf<data_grid::InMemoryTable>().empty()) << "grids are made when they are shown";
}

TEST_F(MarkdownViewerTest, ALongQuoteIsMadeWhereShownAndItsPiecesStandAsTheWholeQuoteWould) {
  QString text;
  for (int i = 0; i < 3000; ++i) text += "> paragraph " + QString::number(i) + "\n>\n";
  viewer->setData(text);
  (void)viewer->heightForWidth(1000);
  // The text is one quote of 3000 paragraphs. More than 90 blocks means fewer than 33 paragraphs
  // to a piece on average.
  EXPECT_GT(viewer->document().blocks().size(), 90u);
  EXPECT_LT(findDescendants<MarkdownTextView>(viewer).size(), 600u) << "paragraphs are made when shown";

  // Cut at every level it nests, the pieces stack to the height of the
  // whole, with one side bar running through them.
  QString nested = "> intro\n>\n";
  // An inner quote of 40 paragraphs, then 40 list items of two paragraphs each, all in one outer
  // quote. Cuts can thus fall inside the inner quote, between items or within an item.
  for (int i = 0; i < 40; ++i) nested += "> > p" + QString::number(i) + "\n> >\n";
  for (int i = 0; i < 40; ++i) nested += "> 1. item " + QString::number(i) + "\n>\n>    more\n";
  viewer->setData(nested);
  // Caps the loop, so a viewer that stops measuring fails the checks below instead of hanging the
  // test.
  int turns = 0;
  while (viewer->measuredBlockCount() < viewer->blockViews().size() && turns++ < 50) clock.advanceToNext();
  const auto& pieces = viewer->blockViews();
  ASSERT_GT(pieces.size(), 2u);
  int stacked = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      // QRect::bottom() is top + height - 1, so the added 1 means that the pieces touch without
      // gap or overlap.
      EXPECT_EQ(pieces[i]->geometry().top(), pieces[i - 1]->geometry().bottom() + 1) << i;
    }
    stacked += pieces[i]->height();
  }
  // The uncut view needs the viewer's own config and font, or the heights would differ for reasons
  // unrelated to the cutting.
  MarkdownViewContext context;
  context.config = viewer->config();
  context.surroundingFont = viewer->font();
  QWidget host;
  const std::vector<MarkdownBlock> whole = parseMarkdown(nested);
  ASSERT_EQ(whole.size(), 1u);
  MarkdownBlockView* uncut = makeMarkdownBlockView(whole.front(), context, &host);
  EXPECT_EQ(stacked, uncut->heightForWidth(960));
  // The ordered list's numbers run on across its pieces.
  std::vector<QString> markers;
  // Piece by piece, in the text's order (the pieces far from view are
  // kept apart from the viewer's own children).
  for (auto* piece : viewer->blockViews()) {
    std::vector<MarkdownListView*> lists;
    // The piece is checked by itself as well, since a list at the top level is not its own
    // descendant.
    if (auto* list = dynamic_cast<MarkdownListView*>(piece)) lists.push_back(list);
    for (auto* list : findDescendants<MarkdownListView>(piece)) lists.push_back(list);
    for (auto* list : lists) {
      if (list->block().kind != MarkdownBlockKind::orderedList) continue;
      // When a cut falls between the two paragraphs of an item, the next piece starts with the
      // rest of that item. It was numbered in the piece before, so counting it here would list its
      // number twice.
      const bool continued = !list->children().empty() && list->children().front()->block().continuesAbove;
      for (std::size_t i = continued ? 1 : 0; i < list->children().size(); ++i) markers.push_back(list->markerOf(i));
    }
  }
  // Every source line says "1.", so the numbers must come from the position in the whole list, not
  // from the text or a fresh count in each piece.
  std::vector<QString> expected;
  for (int i = 1; i <= 40; ++i) expected.push_back(QString::number(i) + ".");
  EXPECT_EQ(markers, expected);
}

TEST_F(MarkdownViewerTest, MeasuresBlocksBelowTheScreenInLaterTurnsWithoutMovingTheShownOnes) {
  QString text;
  // Four blocks a part, 240 in all. The extra words run from 0 to 60 repeats, as i % 7 * 10 is (i
  // % 7) * 10, so paragraph heights vary widely.
  for (int i = 0; i < 60; ++i) {
    text += QString("## Part %1\n\nA paragraph long enough to wrap over more than one line at this width, "
                    "with **bold** text and `code` in it, repeated so the estimate is off. %2\n\n"
                    "- one\n- two\n\n```\nline\nline\n```\n\n")
                .arg(i)
                .arg(QString("More words. ").repeated(i % 7 * 10));
  }
  viewer->setData(text);
  const auto& views = viewer->blockViews();
  ASSERT_LT(viewer->measuredBlockCount(), views.size());
  std::vector<QRect> shown;
  // The loop below compares shown[i] with views[i], which works because the visible views are the
  // first ones in the list.
  for (auto* view : views) {
    if (view->isVisible() && view->geometry().top() < 800) shown.push_back(view->geometry());
  }
  ASSERT_FALSE(shown.empty());
  int turns = 0;
  while (viewer->measuredBlockCount() < views.size() && turns++ < 200) {
    ASSERT_TRUE(clock.advanceToNext());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(views[i]->geometry(), shown[i]) << i;
  }
  ASSERT_EQ(viewer->measuredBlockCount(), views.size());
  EXPECT_GT(turns, 1) << "measured in slices, not all in one turn";
  // Every block is shown at its measured height, one below the other, and
  // the viewer is as tall as they are.
  int bottom = 20;
  for (auto* view : views) {
    EXPECT_FALSE(view->isHidden());
    // Each block keeps its margin above and below, and the margins do not collapse: two neighbors
    // stand two margins apart.
    EXPECT_EQ(view->geometry().top(), bottom + int(kMarkdownBlockMargin));
    EXPECT_EQ(view->height(), view->heightForWidth(960));
    bottom = view->geometry().bottom() + 1 + int(kMarkdownBlockMargin);
  }
  // bottom already includes the last block's lower margin, so just the viewer's own 20 pixels are
  // added.
  EXPECT_EQ(viewer->heightForWidth(1000), bottom + 20);
}

TEST(MarkdownViews, AreMadeOnceTheViewIsPolishedAndAgainOnlyForARealFontChange) {
  QWidget window;
  // Made without a parent, so it has no window yet; setParent() below hands its ownership to the
  // window.
  auto* viewer = new MarkdownViewer("# Title\n\nSome text.", QMargins(), true, false);
  EXPECT_TRUE(findDescendants<MarkdownBlockView>(viewer).empty());  // nothing made before the style is known
  viewer->setParent(&window);
  window.show();
  ASSERT_EQ(viewer->blockViews().size(), 2u);
  // A QPointer turns null when its view is deleted. A plain pointer could match a new view that
  // happened to get the same address.
  const QPointer<MarkdownBlockView> first = viewer->blockViews().front();

  QEvent sameFont(QEvent::FontChange);
  QApplication::sendEvent(viewer, &sameFont);
  EXPECT_EQ(first.data(), viewer->blockViews().front());

  QFont larger = viewer->font();
  // pixelSize() is -1 for a font sized in points, so a fixed size is used in that case.
  larger.setPixelSize(larger.pixelSize() > 0 ? larger.pixelSize() + 6 : 30);
  viewer->setFont(larger);
  // No event loop has run since setFont(), so the old views must be gone by the time it returns.
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(viewer->blockViews().size(), 2u);
}

// The shorter side decides: 599 on either side is mobile, 600 is not.
TEST(MarkdownTypography, FollowsTheWindowAndTheTypography) {
  EXPECT_TRUE(usesMobileTypography({599, 800}));
  EXPECT_TRUE(usesMobileTypography({1000, 599}));
  EXPECT_FALSE(usesMobileTypography({800, 900}));
  EXPECT_FALSE(usesMobileTypography({1000, 600}));

  QWidget narrow;
  narrow.resize(599, 800);
  QFont font = narrow.font();
  font.setPixelSize(14);
  narrow.setFont(font);
  // With the flag set, the 14 pixel font is raised to 16 in a narrow window; without it the font's
  // own size stands.
  EXPECT_EQ(chatBubbleMarkdownBaseFontSize(&narrow, true), 16);
  EXPECT_EQ(chatBubbleMarkdownBaseFontSize(&narrow, false), 14);
  EXPECT_EQ(chatBubbleMarkdownBaseFontSize(nullptr, false), 14);

  QWidget wide;
  wide.resize(1200, 800);
  wide.setFont(font);
  const auto document = buildChatBubbleMarkdownConfig(&wide, QColor("#123456"), false);
  EXPECT_TRUE(document.headings[0].style.inherit);
  EXPECT_EQ(document.headings[0].style.fontWeight, 700);
  EXPECT_EQ(document.headings[0].style.fontSize, 28);
  for (std::size_t i = 1; i < 6; ++i) {
    EXPECT_FALSE(document.headings[i].style.inherit) << i;
    // The weight is optional, and false here means that it is not set, not that it is zero.
    EXPECT_FALSE(document.headings[i].style.fontWeight) << i;
  }
  EXPECT_EQ(document.headings[1].style.fontSize, 1.8 * 14);
  EXPECT_EQ(document.headings[5].style.fontSize, 14);
  EXPECT_TRUE(document.headings[2].divider);
  EXPECT_FALSE(document.headings[0].divider);
  EXPECT_EQ(document.paragraph.color, QColor("#123456"));
  EXPECT_FALSE(document.paragraph.height);
  EXPECT_EQ(document.codeBlock.fontFamily, "Source Code Pro");
  EXPECT_FALSE(document.codeBlock.inherit);
  EXPECT_EQ(document.rule.color.alpha(), 100);

  const auto bubble = buildChatBubbleMarkdownConfig(&wide, std::nullopt, true);
  EXPECT_EQ(bubble.paragraph.height, 1.45);
  // The size has a floor of 20. Here 1.55 * 14 = 21.7 is above it and is used as it is.
  EXPECT_EQ(bubble.headings[0].style.fontSize, 1.55 * 14 < 20 ? 20 : 1.55 * 14);
  EXPECT_EQ(bubble.headings[5].style.fontWeight, 500);
  EXPECT_DOUBLE_EQ(*bubble.inlineCode.fontSize, 0.95 * 14);  // within 12 … 16
  EXPECT_EQ(bubble.codeBlock.height, 1.45);

  const auto mobile = buildChatBubbleMarkdownConfig(&narrow, std::nullopt, true);
  EXPECT_TRUE(mobile.mobileTypography);
  EXPECT_EQ(mobile.baseFontSize, 16);
  // Not scaled on mobile, where 0.95 * 16 would give 15.2.
  EXPECT_EQ(mobile.inlineCode.fontSize, 16);
  EXPECT_EQ(mobile.inlineCode.height, 1.4);
  EXPECT_EQ(mobile.headings[0].style.fontSize, 1.55 * 16);

  // Works without a widget, since size and line height are passed in and come back unchanged.
  const auto code = threadTypographyCodeTextStyle(nullptr, QColor(Qt::red), 12.0, 1.3, false);
  EXPECT_EQ(code.fontFamily, "Source Code Pro");
  EXPECT_EQ(code.fontSize, 12);
  EXPECT_EQ(code.height, 1.3);
  EXPECT_FALSE(code.inherit);
}

}  // namespace
}  // namespace tandrel::studio
