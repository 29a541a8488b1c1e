// The grid's small shared pieces: labels and the label scope, the style,
// the keyed notifier, the scaffold's slots, header style states and the
// three-dot eliding.

#include "components/data_grid/widgets/grid_text.h"
#include "grid_widget_test_support.h"
#include "components/data_grid/widgets/header_labels.h"
#include "components/data_grid/widgets/header_strip.h"
#include "components/data_grid/widgets/keyed_notifier.h"
#include "components/data_grid/widgets/table_focus.h"
#include "components/data_grid/widgets/table_scaffold.h"
#include "components/data_grid/widgets/vuduri_style.h"
#include "core/errors.h"

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tandrel::data_grid {
namespace {

// Column labels have no zero digit: one letter covers 0 to 25, two letters the next 26 * 26 = 676
// indices, 26 to 701, and 702 is the first with three. The pairs sit on both sides of these
// borders, where an error of one would show.
TEST(HeaderLabels, GeneratedLabelsOfColumnsAndRows) {
  const std::vector<std::pair<std::int64_t, const char*>> columns{
      {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
  for (const auto& [index, label] : columns) {
    EXPECT_EQ(generateLabelForIndex(Axis::horizontal, index), label) << index;
  }
  // Row labels are the index plus one.
  EXPECT_EQ(generateLabelForIndex(Axis::vertical, 0), "1");
  EXPECT_EQ(generateLabelForIndex(Axis::vertical, 9), "10");
  for (Axis axis : {Axis::horizontal, Axis::vertical}) {
    try {
      (void)generateLabelForIndex(axis, -1);
      ADD_FAILURE() << "no error";
    } catch (const UnsupportedError& e) {
      // The message is compared whole, so rewording it breaks this test.
      EXPECT_STREQ(e.what(), "Cant get label for negative headers");
    }
  }
}

TEST(HeaderLabels, TheScopeNamesColumnsOnlyAndNotifiesOnNewContent) {
  VuduriHeaderLabelScope scope;
  auto* inner = new QWidget;
  scope.setChild(inner);
  int heard = 0;
  auto listening = scope.addListener([&] { ++heard; });
  scope.setLabels({{1, "name"}, {3, "size"}});
  // Equal labels given again are not announced, which is why one notification is heard for two
  // calls.
  scope.setLabels({{1, "name"}, {3, "size"}});
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(scope.labelFor(Axis::horizontal, 1), "name");
  // Column 2 has no entry in the map and falls back to the generated letter.
  EXPECT_EQ(scope.labelFor(Axis::horizontal, 2), "C");
  EXPECT_EQ(scope.labelFor(Axis::vertical, 1), "2");  // rows keep their numbers
  // The scope is found from a widget inside it. A widget outside any scope still gets a label
  // below, the generated one.
  EXPECT_EQ(VuduriHeaderLabelScope::maybeOf(inner), &scope);
  EXPECT_EQ(headerLabelFor(inner, Axis::horizontal, 3), "size");
  QWidget outside;
  EXPECT_EQ(headerLabelFor(&outside, Axis::horizontal, 3), "D");
}

TEST(VuduriStyleTest, DefaultsAndCopies) {
  const VuduriStyle style = defaultVuduriStyle();
  EXPECT_EQ(style.selectionAnimationDuration, std::chrono::milliseconds(50));
  EXPECT_EQ(style.selectionStyle.backgroundColor, QColor::fromRgbF(1.0f, 0xD7 / 255.0f, 0x40 / 255.0f, 0.2f));
  EXPECT_EQ(style.selectionStyle.borderSide.width, 2.0);
  EXPECT_EQ(style.headerTextStyle.pixelSize(), 12);
  EXPECT_EQ(style.lineColor, QColor::fromRgba(0xFFE1E1E1));

  VuduriStyle::Changes changes;
  changes.lineColor = QColor(Qt::red);
  changes.maxColumnWidth = std::optional<double>(300);
  // Fields left unset in the changes keep their value, as the padding and shadow below do. The
  // animation duration is the exception: it drops from 50 ms to 0 though no change names it.
  const VuduriStyle copy = style.copyWith(changes);
  EXPECT_EQ(copy.lineColor, QColor(Qt::red));
  EXPECT_EQ(copy.maxColumnWidth, 300);
  EXPECT_EQ(copy.selectionAnimationDuration.count(), 0);  // copies never animate
  EXPECT_EQ(copy.rowHeaderPadding, style.rowHeaderPadding);
  EXPECT_EQ(copy.editorShadow, style.editorShadow);
  // The copy differs in the line colour, the column limit and the duration, and equality has to
  // notice.
  EXPECT_FALSE(copy == style);
}

// Each callback is kept under a key and hears only whether that key is the current one. The calls
// are recorded in one list, so their order is checked too: the old key hears false before the new
// one hears true.
TEST(KeyedNotifierTest, TellsThePreviousKeyFalseAndTheNewOneTrue) {
  KeyedNotifier<IntVector2> notifier;
  std::vector<std::pair<IntVector2, bool>> calls;
  notifier.setCallback({1, 2}, [&](bool on) { calls.emplace_back(IntVector2{1, 2}, on); });
  notifier.setCallback({3, 4}, [&](bool on) { calls.emplace_back(IntVector2{3, 4}, on); });
  notifier.setKey(IntVector2{1, 2});
  // The key is already current, so its callback is not called again.
  notifier.setKey(IntVector2{1, 2});
  ASSERT_EQ(calls.size(), 1u);
  notifier.setKey(IntVector2{3, 4});
  // The previous key is still told false, though nobody hears about the new one. Clearing the key
  // afterwards therefore calls nothing.
  notifier.setKey(IntVector2{9, 9});  // no callback of its own
  notifier.setKey(std::nullopt);
  const std::vector<std::pair<IntVector2, bool>> expected{
      {{1, 2}, true}, {{1, 2}, false}, {{3, 4}, true}, {{3, 4}, false}};
  EXPECT_EQ(calls, expected);
  EXPECT_FALSE(notifier.value().has_value());
}

TEST(TableScaffoldTest, SlotsAndSmallSizes) {
  // The header strip takes 48 of the height and the row headers the given 56 of the width, which
  // leaves 700 - 56 = 644 by 500 - 48 = 452 for the body.
  const auto layout = layoutTableScaffold({700, 500}, 56, true);
  EXPECT_EQ(layout.headerCorner, QRectF(0, 0, 56, 48));
  EXPECT_EQ(layout.columnHeaders, QRectF(56, 0, 644, 48));
  EXPECT_EQ(layout.rowHeaders, QRectF(0, 48, 56, 452));
  EXPECT_EQ(layout.body, QRectF(56, 48, 644, 452));
  // Smaller than the strips in both directions: 30 - 48 and 40 - 48 are negative, and the body is
  // held at 0 instead.
  const auto small = layoutTableScaffold({30, 40}, 48, true);
  EXPECT_EQ(small.body.height(), 0);
  EXPECT_EQ(small.body.width(), 0);
  // Without the corner the column strip still takes its 48, so the body starts at y 48.
  const auto bare = layoutTableScaffold({300, 200}, 1, false);
  EXPECT_TRUE(bare.headerCorner.isNull());
  EXPECT_EQ(bare.body, QRectF(1, 48, 299, 152));
}

TEST(HeaderStyleStates, SelectionsSelectOrHighlightHeaders) {
  // The results hold one state for each header of the scrollable range, counted from its start.
  // The rows begin at 3 so that a slot and a row index differ: slot 2 is row 5.
  ViewportAxisContextState columns;
  columns.scrollableRange = {0, 6};
  ViewportAxisContextState rows;
  rows.scrollableRange = {3, 9};
  using S = HeaderStyleState;
  // Columns 2 to 4 and rows 5 to 6, both ends included. Cells only highlight their headers, they
  // do not select them.
  const auto cells = CellUserSelectionModel::fromAnchorFocus({2, 5}, {4, 6});
  EXPECT_EQ(computeHeaderStyleStates({cells}, Axis::horizontal, columns),
            (std::vector<S>{S::normal, S::normal, S::highlighted, S::highlighted, S::highlighted, S::normal}));
  EXPECT_EQ(computeHeaderStyleStates({cells}, Axis::vertical, rows),
            (std::vector<S>{S::normal, S::normal, S::highlighted, S::highlighted, S::normal, S::normal}));

  const auto wholeColumns = HeaderUserSelectionModel::fromAnchorFocus(1, Axis::horizontal, 2);
  // Column 2 lies in both selections, and selected wins over highlighted.
  EXPECT_EQ(computeHeaderStyleStates({wholeColumns, cells}, Axis::horizontal, columns),
            (std::vector<S>{S::normal, S::selected, S::selected, S::highlighted, S::highlighted, S::normal}));
  // Whole columns cross every row, so all the row headers are highlighted.
  EXPECT_EQ(computeHeaderStyleStates({wholeColumns}, Axis::vertical, rows), std::vector<S>(6, S::highlighted));

  // A selection of the whole table highlights the headers too, without selecting them.
  const auto table = TableUserSelectionModel::fromSelectionModel(*cells);
  EXPECT_EQ(computeHeaderStyleStates({table}, Axis::horizontal, columns), std::vector<S>(6, S::highlighted));
  EXPECT_EQ(computeHeaderStyleStates({}, Axis::horizontal, columns), std::vector<S>(6, S::normal));
}

TEST(GridText, ElidesWithThreeDots) {
  QFont font;
  font.setPixelSize(12);
  const QFontMetricsF metrics(font);
  const QString text = "A rather long column name";
  EXPECT_EQ(elideWithDots(text, metrics, 1000), text);
  // The half pixel is slack for rounding and too little for one more character, so the cut falls
  // right after "rather".
  const QString cut = elideWithDots(text, metrics, metrics.horizontalAdvance("A rather...") + 0.5);
  EXPECT_EQ(cut, "A rather...");
  // The dots are three full stops, not the single ellipsis character U+2026.
  EXPECT_FALSE(cut.contains(QChar(0x2026)));
  // With no room for all three dots, the dots themselves are cut, and at width 0 nothing is left.
  EXPECT_EQ(elideWithDots(text, metrics, metrics.horizontalAdvance("..") + 0.1), "..");
  EXPECT_EQ(elideWithDots(text, metrics, 0), "");
}

// The cut is the longest prefix that fits with the dots, wherever the
// search for it starts: every width across texts of even and uneven
// character widths, in a proportional and a fixed-pitch font.
TEST(GridText, ACutIsTheLongestPrefixThatFitsWithTheDots) {
  QFont proportional;
  proportional.setPixelSize(12);
  QFont fixed(QStringLiteral("monospace"));
  fixed.setStyleHint(QFont::Monospace);
  fixed.setPixelSize(12);
  // The emoji lie outside the 16-bit range and take two units each in a QString, so a cut by units
  // could split one.
  const QString texts[] = {"text 1234567", "WWWWiiiiWWWWiiii", "iiiiiiiiiiiiiiiiiiiiiiiiiWWWWW", "ab\U0001F600cd\U0001F600ef",
                           "{\"key\": [1, 2, 3], \"other\": \"a longer value\"}"};
  for (const QFont& font : {proportional, fixed}) {
    const QFontMetricsF metrics(font);
    const QString dots = QString::fromLatin1(kGridEllipsis);
    for (const QString& text : texts) {
      const double whole = metrics.horizontalAdvance(text);
      // Starts where the dots alone just fit and stops before the whole text does, so each width
      // in between needs a cut.
      for (double width = metrics.horizontalAdvance(dots); width < whole; width += 1.5) {
        QString expected = dots;
        // The slow but plain answer to compare with: try prefixes from the longest down and take
        // the first that fits with the dots. If none fits, the dots alone remain.
        for (qsizetype length = text.size(); length > 0; --length) {
          qsizetype at = length;
          // Does not cut inside a surrogate pair. In "ab" followed by an emoji, length 3 would end
          // on the first half of the pair, so the cut goes back to 2.
          if (at < text.size() && text.at(at - 1).isHighSurrogate()) --at;
          if (metrics.horizontalAdvance(text.left(at) + dots) <= width) {
            expected = text.left(at) + dots;
            break;
          }
        }
        EXPECT_EQ(elideWithDots(text, metrics, width), expected) << text.toStdString() << " in " << width;
      }
    }
  }
}

TEST(GridText, ACacheKeepsTheMostRecentlyUsedTexts) {
  GridTextCache<int> cache(2);
  int made = 0;
  // The value is the number of values made so far, so a repeated number proves that the entry was
  // kept.
  auto get = [&](const char* key) { return cache.get(QString::fromLatin1(key), [&] { return ++made; }); };
  EXPECT_EQ(get("a"), 1);
  EXPECT_EQ(get("b"), 2);
  EXPECT_EQ(get("a"), 1);  // kept, and now the most recently used
  EXPECT_EQ(get("c"), 3);  // drops "b", the least recently used
  EXPECT_EQ(get("a"), 1);
  // Putting "b" back drops "c", as "a" was used after it. In all, the two later reads of "a" hit
  // and the other four calls miss.
  EXPECT_EQ(get("b"), 4);  // made again
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.hits(), 2u);
  EXPECT_EQ(cache.misses(), 4u);
}

TEST(GridText, ShapedLinesAreSharedAndCutPerWidth) {
  QFont font;
  font.setPixelSize(12);
  const QFontMetricsF metrics(font);
  ShapedLineCache lines(font);
  const QString text = "A rather long column name";
  const PreparedLine whole = lines.line(text, 1000);
  EXPECT_EQ(whole.text, text);
  // The same text again, at any width it fits: the shaped text is reused.
  EXPECT_EQ(lines.line(text, 900).text, text);
  // The entry belongs to the text, not to the width: two widths gave one entry and one hit.
  EXPECT_EQ(lines.entries().size(), 1u);
  EXPECT_EQ(lines.entries().hits(), 1u);
  const double narrow = metrics.horizontalAdvance("A rather...") + 0.5;
  EXPECT_EQ(lines.line(text, narrow).text, elideWithDots(text, metrics, narrow));
  EXPECT_EQ(lines.line(text, 0).text, "");
  // A wider cut after a narrower one is not the narrower's.
  EXPECT_EQ(lines.line(text, narrow + 20).text, elideWithDots(text, metrics, narrow + 20));
  EXPECT_EQ(lines.line(text, 1000).text, text);
  // Cutting to several widths has added no entries, and the whole text is still there after them.
  EXPECT_EQ(lines.entries().size(), 1u);
}

// `text` in `font` from `x` (fractions of a pixel included) on a cell
// background, through a glyph painter or (`stamped` false) by the painter.
QImage gridGlyphsPainted(const QRawFont& font, const QString& text, double x, bool stamped) {
  // The stamped way is told the same colour the image is filled with, so the two ways can be
  // compared pixel by pixel.
  const QColor fill(0x18, 0x18, 0x1b);
  QImage image(160, 40, QImage::Format_RGB32);
  image.fill(fill);
  const QList<quint32> glyphs = font.glyphIndexesForString(text);
  QList<QPointF> positions;
  double advance = 0;
  // Each glyph sits at the sum of the advances before it. The sums are not rounded, so glyphs fall
  // on fractions of a pixel and the two ways must agree there as well.
  for (const QPointF& step : font.advancesForGlyphIndexes(glyphs)) {
    positions.push_back(QPointF(advance, 0));
    advance += step.x();
  }
  QGlyphRun run;
  run.setRawFont(font);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  QPainter painter(&image);
  painter.setPen(QColor(0xe4, 0xe4, 0xe7));
  const QPointF baseline(x, 24.5);
  if (stamped) {
    GridGlyphPainter(painter, fill).draw(baseline, run);
  } else {
    painter.drawGlyphRun(baseline, run);
  }
  return image;
}

TEST(GridText, GlyphStampsStayWithinTheirBudgetDroppingTheLeastRecentlyUsedFontFirst) {
  // The budget and the stamps are shared by the whole process. Going to 0 drops what earlier tests
  // left, and the budget returned by the call is the one to restore.
  const std::size_t budget = GridGlyphPainter::setBudget(0);  // starts with none kept
  GridGlyphPainter::setBudget(budget);
  const QString text = QStringLiteral("Kept 0123");
  QFont face(QStringLiteral("DejaVu Sans"));
  // Each pixel size gives a font of its own; the shared face is only changed to make them.
  const auto fontOf = [&](int pixels) {
    face.setPixelSize(pixels);
    return QRawFont::fromFont(face);
  };
  // Painted twice: the first paint makes and checks the stamps, the second
  // copies them; both are the painter's pixels.
  const auto paint = [&](const QRawFont& font, double x, const std::string& what) {
    const QImage expected = gridGlyphsPainted(font, text, x, false);
    const auto before = GridGlyphPainter::counts();
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(gridGlyphsPainted(font, text, x, true) == expected) << what << ", round " << round;
    }
    // Equal pixels alone would not show that stamps were used, so the count of stamped glyphs must
    // have grown too.
    EXPECT_GT(GridGlyphPainter::counts().stamped, before.stamped) << what;
  };
  // The last is the smallest, so dropping one of the larger fonts makes enough room for it.
  const QRawFont a = fontOf(15), b = fontOf(14), c = fontOf(13), d = fontOf(10);
  paint(a, 3.25, "a");
  paint(b, 3.25, "b");
  paint(c, 3.25, "c");
  paint(a, 3.25, "a again");
  // The list runs from the most to the least recently used: painting a again moved it ahead of c
  // and b.
  EXPECT_EQ(GridGlyphPainter::kept().fonts, (std::vector<QRawFont>{a, c, b}));
  // No room for a fourth: the least recently used goes, and only it.
  const std::size_t three = GridGlyphPainter::kept().bytes;
  GridGlyphPainter::setBudget(three);
  paint(d, 3.25, "d past the budget");
  EXPECT_LE(GridGlyphPainter::kept().bytes, three);
  EXPECT_EQ(GridGlyphPainter::kept().fonts, (std::vector<QRawFont>{d, a, c}));
  paint(a, 3.25, "a kept");
  // The font dropped above comes back within the same budget and goes to the front of the list.
  paint(b, 3.25, "b made again");
  EXPECT_LE(GridGlyphPainter::kept().bytes, three);
  EXPECT_EQ(GridGlyphPainter::kept().fonts.front(), b);
  // One font alone, at ever new fractions of a pixel, past a budget that
  // holds a few paints of them.
  GridGlyphPainter::setBudget(0);
  GridGlyphPainter::setBudget(budget);
  paint(a, 3, "a alone");
  // Half as much again as one paint left: if that were 1000 bytes, the budget would be 1500.
  const std::size_t one = GridGlyphPainter::kept().bytes * 3 / 2;
  GridGlyphPainter::setBudget(one);
  // The 23 fractions between two whole pixels each need new stamps. There is no other font to
  // drop, so the room has to come from this font's own older stamps, while the font itself stays
  // listed.
  for (int step = 1; step < 24; ++step) {
    paint(a, 3 + step / 24.0, "a at " + std::to_string(step) + "/24");
    EXPECT_LE(GridGlyphPainter::kept().bytes, one) << step;
    EXPECT_EQ(GridGlyphPainter::kept().fonts, std::vector<QRawFont>{a}) << step;
  }
  // Later tests in the process paint with the same shared stamps, so the first budget is put back.
  GridGlyphPainter::setBudget(budget);
}

TEST(TableFocusStateTest, TextForm) {
  EXPECT_EQ((TableFocusState{true, false}).toString(), "hasFocus: true, isActive: false");
}

}  // namespace
}  // namespace tandrel::data_grid
