// What the table paints, checked on small grids rendered to images: where
// lines, frames, tints and labels land, not exact pictures.

#include "grid_widget_test_support.h"

#include "components/data_grid/widgets/cells_view.h"
#include "components/data_grid/widgets/grid_text.h"
#include "components/data_grid/widgets/header_labels.h"
#include "components/data_grid/widgets/header_strip.h"
#include "components/data_grid/widgets/selection_layer.h"
#include "components/data_grid/widgets/table_lines.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QScreen>

#include <cstdlib>

namespace tandrel::data_grid::testing {
namespace {

using namespace std::chrono_literals;

QColor pixel(const QImage& image, double x, double y) { return image.pixelColor(int(x), int(y)); }

const QColor kWhite(Qt::white);
const QColor kLine = QColor::fromRgba(0xFFE1E1E1);
const QColor kAmber = QColor::fromRgba(0xFFFFD740);

// An empty 5 × 8 grid (no cell content to get in the way of pixels); the
// body starts at (48, 48), columns are 120 wide and rows 48 high.
HarnessOptions emptyGrid() {
  HarnessOptions options;
  options.filledColumns = 0;
  options.filledRows = 0;
  return options;
}

void select(TableHarness& harness, const std::function<UserSelectionState(const UserSelectionState&)>& change) {
  harness.controller.selection().updateUserSelections(change);
}

TEST(TablePainting, LinesFallOnTheLastPixelOfEachHeader) {
  TableHarness harness(emptyGrid());
  const QImage image = harness.render();
  if (const char* out = std::getenv("GRID_SNAPSHOT")) image.save(out);
  const double y = 48 + 6 * 48 + 20;  // inside row 6
  for (int column = 0; column < 5; ++column) {
    const double x = 48 + 120 * (column + 1) - 1;
    EXPECT_EQ(pixel(image, x, y), kLine) << column;
    EXPECT_EQ(pixel(image, x - 1, y), kWhite) << column;
    if (column < 4) {
      EXPECT_EQ(pixel(image, x + 1, y), kWhite) << column;
    }
  }
  const double x = 48 + 60;
  EXPECT_EQ(pixel(image, x, 48 + 47), kLine);
  EXPECT_EQ(pixel(image, x, 48 + 46), kWhite);
  EXPECT_EQ(pixel(image, x, 48 + 48), kWhite);
  // The headers' borders: below the column strip, right of the row strip.
  EXPECT_EQ(pixel(image, 300, 47), kLine);
  EXPECT_EQ(pixel(image, 47, 300), kLine);
  // Nothing past the table's extent.
  EXPECT_EQ(pixel(image, 690, 300).alpha(), 0);
  EXPECT_EQ(pixel(image, 300, 480).alpha(), 0);
}

TEST(TablePainting, ATransparentLineColourDrawsNoLines) {
  auto options = emptyGrid();
  VuduriStyle::Changes changes;
  changes.lineColor = QColor(Qt::transparent);
  options.style = defaultVuduriStyle().copyWith(changes);
  TableHarness harness(options);
  const QImage image = harness.render();
  EXPECT_EQ(pixel(image, 48 + 119, 320), kWhite);
  EXPECT_EQ(pixel(image, 60, 48 + 47), kWhite);
}

TEST(TablePainting, ThePrimarySelectionFramesItsCellsAndLeavesTheActiveCellClear) {
  TableHarness harness(emptyGrid());
  select(harness, [](const UserSelectionState& s) { return s.resetSelectionsToACellSelection({1, 1}, {3, 3}); });
  harness.clock.advance(100ms);
  const QImage image = harness.render();
  // Columns 1 to 3 are x 168 to 528, rows 1 to 3 are y 96 to 240.
  const double midY = 48 + 2 * 48 + 24;  // row 2
  EXPECT_EQ(pixel(image, 168, midY), kAmber);
  EXPECT_EQ(pixel(image, 169, midY), kAmber);
  EXPECT_EQ(pixel(image, 167, midY), kLine);  // the frame starts on the cell's border
  EXPECT_EQ(pixel(image, 527, midY), kAmber);
  EXPECT_EQ(pixel(image, 528, midY), kWhite);
  EXPECT_EQ(pixel(image, 300, 96), kAmber);
  EXPECT_EQ(pixel(image, 300, 239), kAmber);
  EXPECT_EQ(pixel(image, 300, 240), kWhite);
  const QColor tint = pixel(image, 200, midY);  // cell (1, 2)
  EXPECT_NE(tint, kWhite);
  EXPECT_GT(tint.red(), tint.blue());
  EXPECT_EQ(pixel(image, 220, 48 + 48 + 20), kWhite);  // the active cell (1, 1)
  EXPECT_EQ(pixel(image, 440, 48 + 3 * 48 + 20), tint);  // cell (3, 3)
}

TEST(TablePainting, OneSelectedCellIsAFrameWithoutTint) {
  TableHarness harness(emptyGrid());
  harness.click(harness.centerOf({2, 5}));
  harness.clock.advance(100ms);
  const QImage image = harness.render();
  const QRectF cell = harness.table->cellRectInViewport({2, 5});
  EXPECT_EQ(pixel(image, cell.left(), cell.center().y()), kAmber);
  EXPECT_EQ(pixel(image, cell.right() - 1, cell.center().y()), kAmber);
  EXPECT_EQ(pixel(image, cell.center().x(), cell.center().y()), kWhite);
}

TEST(TablePainting, OverlappingSecondarySelectionsTintTwiceUpToFiveAndOnceBeyond) {
  // Secondary selections over columns 0 and 1 of rows 0 to 2; the first
  // also covers column 2, so column 2 is under one and column 1 under all.
  auto overlapping = [](int count) {
    return [count](const UserSelectionState& s) {
      auto state = s.resetSelectionsToACellSelection({0, 0}, {2, 2});
      for (int i = 1; i < count; ++i) {
        state = state.addSelection(CellUserSelectionModel::fromAnchorFocus({0, 0}, {1, 2}));
      }
      return state.addSelection(CellUserSelectionModel::fromAnchorFocus({4, 7}, {4, 7}));
    };
  };
  const double y = 48 + 48 + 24;
  {
    TableHarness harness(emptyGrid());
    select(harness, overlapping(2));
    const QImage image = harness.render();
    const QColor once = pixel(image, 48 + 2 * 120 + 60, y);
    const QColor twice = pixel(image, 48 + 120 + 60, y);
    EXPECT_NE(once, kWhite);
    EXPECT_LT(twice.blue(), once.blue());  // darker where they overlap
  }
  {
    TableHarness harness(emptyGrid());
    select(harness, overlapping(6));
    ASSERT_EQ(harness.selectionLayerSecondaryCount(), 6u);
    const QImage image = harness.render();
    EXPECT_EQ(pixel(image, 48 + 120 + 60, y), pixel(image, 48 + 2 * 120 + 60, y));  // one even tint
    EXPECT_NE(pixel(image, 48 + 2 * 120 + 60, y), kWhite);
  }
}

TEST(TablePainting, TheFrameGlidesWithTheDefaultStyleAndJumpsWithACopiedOne) {
  TableHarness harness(emptyGrid());
  harness.click(harness.centerOf({0, 0}));
  harness.clock.advance(100ms);
  const QRectF from = harness.table->selectionLayer().primaryRect();
  harness.click(harness.centerOf({2, 2}));
  (void)harness.render();
  harness.clock.advance(25ms);
  const QRectF midway = harness.table->selectionLayer().primaryRect();
  EXPECT_NEAR(midway.left(), from.left() + 120, 0.5);
  EXPECT_NEAR(midway.top(), from.top() + 48, 0.5);
  harness.clock.advance(25ms);
  EXPECT_EQ(harness.table->selectionLayer().primaryRect(), QRectF(240, 96, 120, 48));

  harness.table->setStyle(defaultVuduriStyle().copyWith({}));
  harness.click(harness.centerOf({4, 4}));
  (void)harness.render();
  EXPECT_EQ(harness.table->selectionLayer().primaryRect(), QRectF(480, 192, 120, 48));
}

TEST(TablePainting, HeaderLabelsAreCutWithDotsAndRowLabelsCentred) {
  auto options = emptyGrid();
  options.columnHeaders = {{1, 60}, {2, 8}};
  VuduriHeaderLabelScope scope;
  options.size = {700, 500};
  scope.setLabels({{1, "a very long column name"}});
  // The table goes into the scope so that it finds its labels.
  TableHarness harness(options);
  harness.table->setParent(&scope);
  scope.setChild(harness.table);
  scope.resize(700, 500);
  scope.show();
  QApplication::processEvents();
  auto& strip = harness.table->headerStrip(Axis::horizontal);
  const auto& scaffold = harness.table->scaffold();
  const QString cut = strip.paintedLabel(1, scaffold.columnHeaders, harness.table->style());
  EXPECT_TRUE(cut.endsWith("...")) << cut.toStdString();
  EXPECT_TRUE(cut.startsWith("a ")) << cut.toStdString();
  EXPECT_EQ(strip.paintedLabel(0, scaffold.columnHeaders, harness.table->style()), "A");
  EXPECT_EQ(strip.paintedLabel(2, scaffold.columnHeaders, harness.table->style()), "");  // 8 px wide

  const QImage image = harness.render();
  // The label of row 5 ("5"): its ink lies about the strip's middle.
  int left = 1000;
  int right = -1;
  for (int x = 0; x < 47; ++x) {
    for (int y = 48 + 4 * 48 + 8; y < 48 + 5 * 48 - 8; ++y) {
      if (pixel(image, x, y).lightness() < 200) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  ASSERT_LT(left, right);
  EXPECT_NEAR((left + right) / 2.0, 47 / 2.0, 2.0);
  harness.table->setParent(nullptr);
}

// Counts the cells it paints.
class CountingPaintDelegate final : public CellDelegate {
public:
  class Layout final : public CellLayout {
  public:
    explicit Layout(int& painted) : painted_(painted) {}
    void paint(QPainter&, const QRectF&) override { ++painted_; }
    [[nodiscard]] QSizeF measure(std::optional<double>) const override { return {}; }

  private:
    int& painted_;
  };
  [[nodiscard]] std::unique_ptr<CellLayout> getCellLayout(const VuduriCellPtr&) const override {
    return std::make_unique<Layout>(painted);
  }
  mutable int painted = 0;
};

TEST(TablePainting, ACellOnePixelWideHasNoRoomForContent) {
  auto delegate = std::make_shared<CountingPaintDelegate>();
  auto options = HarnessOptions::grid(2, 2, 2, 2);
  options.columnHeaders = {{0, 1}};
  options.delegate = delegate;
  TableHarness harness(options);
  (void)harness.render();
  EXPECT_EQ(delegate->painted, 2);  // column 1 only
}

TEST(TablePainting, ScrolledCellsLookAsIfPaintedAfresh) {
  // Cells kept across scrolls are moved in the cache and only what enters
  // is painted; the picture must be the one a new table paints there.
  auto options = HarnessOptions::grid(12, 200, 12, 200);
  options.rowHeaders = {{5, 30}, {9, 70}, {14, 25}};
  TableHarness scrolled(options);
  auto& vertical = scrolled.table->scrollModel().verticalPosition();
  auto& horizontal = scrolled.table->scrollModel().horizontalPosition();
  (void)scrolled.render();
  for (int step = 0; step < 40; ++step) {
    vertical.jumpTo(vertical.pixels() + 13);
    if (step % 5 == 0) horizontal.jumpTo(horizontal.pixels() + 37);
    (void)scrolled.render();
  }
  vertical.jumpTo(vertical.pixels() - 90);  // and back up past a few rows
  const QImage moved = scrolled.render();

  TableHarness fresh(options);
  fresh.table->scrollModel().verticalPosition().jumpTo(vertical.pixels());
  fresh.table->scrollModel().horizontalPosition().jumpTo(horizontal.pixels());
  const QImage painted = fresh.render();
  ASSERT_EQ(moved.size(), painted.size());
  EXPECT_TRUE(moved == painted);
  EXPECT_GT(scrolled.table->cellsView().counters().dropped, 0u);
}

TEST(TablePainting, PagesJumpsAndStepsLookAsIfPaintedAfresh) {
  // A table far taller than its viewport: pages and jumps paint every cell
  // anew, small steps move what stays in view; any order of them must show
  // what a new table shows there.
  auto options = HarnessOptions::grid(12, 2000, 12, 2000);
  options.rowHeaders = {{5, 30}, {9, 70}, {1400, 25}};
  TableHarness scrolled(options);
  auto& vertical = scrolled.table->scrollModel().verticalPosition();
  (void)scrolled.render();
  struct Step {
    double by;
    const char* what;
  };
  const Step steps[] = {{480, "page"}, {13, "step"},  {13, "step"},  {40000, "jump"}, {7, "step"},
                        {-480, "page back"}, {-20000, "jump back"}, {480, "page"}, {480, "page"}, {-9, "step back"}};
  for (const auto& step : steps) {
    vertical.jumpTo(vertical.pixels() + step.by);
    const QImage moved = scrolled.render();
    TableHarness fresh(options);
    fresh.table->scrollModel().verticalPosition().jumpTo(vertical.pixels());
    const QImage painted = fresh.render();
    ASSERT_EQ(moved.size(), painted.size()) << step.what;
    EXPECT_TRUE(moved == painted) << step.what << " to " << vertical.pixels();
  }
}

// The window's pixels as a frame leaves them in the backing store, once the
// loop has run what was queued (a change of cells reaches the cells there).
QImage windowPixels(TableHarness& harness) {
  async::drainMicrotasks();
  harness.frame();
  return harness.window.screen()->grabWindow(harness.window.winId()).toImage();
}

// Cells whose texts repeat down each column (shared shaped texts) and
// across rows, changed in place while the table scrolls.
void putRepeatedTexts(VuduriController& controller, std::int64_t columns, Range rows, int round) {
  controller.cellsController().updateState([&](CellsModifier& m) {
    for (std::int64_t y = rows.start; y < rows.end; ++y) {
      for (std::int64_t x = 0; x < columns; ++x) {
        m.putCell(cell(x, y, "v" + std::to_string((y / 3 + x + round) % 5) + (x % 2 ? " a rather long text" : "")));
      }
    }
  });
}

TEST(TablePainting, ReusedRowsAndSharedTextsPaintTheWindowAsAFreshTable) {
  // Rows kept in view, texts shaped once for many cells and cut per width,
  // the cache moved by scrolls and cells changed in place: after each step
  // the window shows what a new table given the same cells shows there.
  auto options = HarnessOptions::grid(12, 600, 12, 600);
  options.rowHeaders = {{5, 30}, {9, 70}, {300, 25}};
  options.columnHeaders = {{1, 60}, {3, 200}};
  TableHarness scrolled(options);
  putRepeatedTexts(scrolled.controller, 12, Range(0, 600), 0);
  auto& vertical = scrolled.table->scrollModel().verticalPosition();
  auto& horizontal = scrolled.table->scrollModel().horizontalPosition();
  (void)windowPixels(scrolled);
  struct Step {
    double down;
    double right;
    int changeRound;  // cells rewritten in the rows now in view; 0: none
    const char* what;
  };
  const Step steps[] = {{13, 0, 0, "step"},          {0, 0, 1, "change in view"}, {26, 37, 0, "step sideways"},
                        {480, 0, 2, "page and change"}, {7, 0, 0, "step"},          {-9000, 0, 0, "jump back"},
                        {13, -37, 3, "step and change"}, {8000, 0, 0, "jump"},       {-13, 0, 0, "step back"}};
  int round = 0;
  for (const auto& step : steps) {
    vertical.jumpTo(vertical.pixels() + step.down);
    horizontal.jumpTo(horizontal.pixels() + step.right);
    if (step.changeRound) {
      round = step.changeRound;
      putRepeatedTexts(scrolled.controller, 12, Range(0, 600), round);
    }
    const QImage moved = windowPixels(scrolled);

    TableHarness fresh(options);
    putRepeatedTexts(fresh.controller, 12, Range(0, 600), round);
    fresh.table->scrollModel().verticalPosition().jumpTo(vertical.pixels());
    fresh.table->scrollModel().horizontalPosition().jumpTo(horizontal.pixels());
    const QImage painted = windowPixels(fresh);
    ASSERT_EQ(moved.size(), painted.size()) << step.what;
    ASSERT_FALSE(moved.isNull()) << step.what;
    EXPECT_TRUE(moved == painted) << step.what << " to " << vertical.pixels() << ", " << horizontal.pixels();
  }
  EXPECT_GT(scrolled.table->cellsView().counters().dropped, 0u);
}

// Texts of every kind down the rows, one kind per column and mixed in the
// last: plain Latin (kerned pairs and a ligature among them), a combining
// mark, Arabic, a tab, a text cut with "..." in the narrow column.
void putMixedTexts(VuduriController& controller, std::int64_t rows) {
  const std::string kinds[] = {"AVATAR To Wa",
                               "office fi ffl",
                               "R12 C3 -> (A-B)",
                               "e\u0301te\u0301 x",
                               "\u0645\u0631\u062d\u0628\u0627 42",
                               "tab\there",
                               "A rather long text cut in a narrow cell"};
  controller.cellsController().updateState([&](CellsModifier& m) {
    for (std::int64_t y = 0; y < rows; ++y) {
      for (std::int64_t x = 0; x < 7; ++x) {
        const std::string& kind = kinds[std::size_t(x < 6 ? x : (y + x) % 7)];
        m.putCell(cell(x, y, kind + " " + std::to_string(y * 7919 % 100000)));
      }
      m.putCell(cell(7, y, kinds[std::size_t(y % 7)] + " " + std::to_string(y)));
    }
  });
}

TEST(TablePainting, TextsLaidOutWithoutShapingPaintAsShapedTexts) {
  // The same cells painted by a delegate that shapes every text and by one
  // that lays out texts needing no shaping from kept glyphs: the windows
  // must match pixel for pixel, in a kerning proportional face with
  // ligatures, a fixed-pitch face and one with contextual alternates.
  QFont proportional;
  proportional.setPixelSize(12);
  QFont fixed(QStringLiteral("DejaVu Sans Mono"));
  fixed.setPixelSize(12);
  QFont contextual(QStringLiteral("Inter"));
  contextual.setPixelSize(13);
  for (const QFont& font : {proportional, fixed, contextual}) {
    const QString family = QFontInfo(font).family();
    auto options = HarnessOptions::grid(8, 300, 0, 0);
    options.columnHeaders = {{0, 90}, {3, 70}, {6, 64}, {7, 130}};
    TextCellLook shapedLook;
    shapedLook.font = font;
    shapedLook.plainGlyphs = false;
    TextCellLook plainLook = shapedLook;
    plainLook.plainGlyphs = true;
    auto plainDelegate = textDelegate(plainLook);
    auto shapedDelegate = textDelegate(shapedLook);
    options.delegate = shapedDelegate;
    TableHarness shaped(options);
    options.delegate = plainDelegate;
    TableHarness plain(options);
    putMixedTexts(shaped.controller, 300);
    putMixedTexts(plain.controller, 300);
    // Pages and jumps paint their cells straight to the window, where the
    // plain texts' glyphs are copied from stamps.
    const auto before = GridGlyphPainter::counts();
    for (const double down : {0.0, 13.0, 480.0, 4000.0}) {
      for (TableHarness* harness : {&shaped, &plain}) {
        auto& vertical = harness->table->scrollModel().verticalPosition();
        vertical.jumpTo(vertical.pixels() + down);
      }
      const QImage expected = windowPixels(shaped);
      const QImage painted = windowPixels(plain);
      ASSERT_FALSE(expected.isNull());
      ASSERT_EQ(expected.size(), painted.size());
      EXPECT_TRUE(expected == painted) << family.toStdString() << " scrolled by " << down;
    }
    EXPECT_GT(plainDelegate->plainLines(), 0u) << family.toStdString();
    const auto after = GridGlyphPainter::counts();
    EXPECT_GT(after.stamped, before.stamped) << family.toStdString();
    // A painter that scales (a dense screen) shows the shaped texts too.
    for (const char* text : {"AVATAR To Wa 42", "A rather long text cut in a narrow cell"}) {
      QImage pictures[2];
      for (int i = 0; i < 2; ++i) {
        const TextCellDelegate& delegate = i == 0 ? *plainDelegate : *shapedDelegate;
        pictures[i] = QImage(QSize(200, 40) * 2, QImage::Format_RGB32);
        pictures[i].setDevicePixelRatio(2);
        pictures[i].fill(Qt::white);
        QPainter painter(&pictures[i]);
        delegate.getCellLayout(cell(0, 0, text))->paint(painter, QRectF(0.5, 3, 120, 30));
      }
      EXPECT_TRUE(pictures[0] == pictures[1]) << family.toStdString() << ": " << text;
    }
  }
}

TEST(TablePainting, GridLinesCoverThePixelsOfTheirAntialiasedStrokes) {
  // Lines on whole pixels are filled without the rasteriser, their partly
  // covered ends with it: every pixel must be what the antialiased stroke
  // rectangle gives, on whole and fractional offsets, clipped or not, in
  // opaque and translucent colours.
  TableLines lines;
  lines.setGeometry({120, 87.5, 60, 33.25, 40}, {48, 30, 24.5, 48, 70}, QPointF(0, 0));
  const struct {
    QPointF origin;
    QPointF shift;
    QColor colour;
    bool clip;
  } cases[] = {{{0, 0}, {0, 0}, kLine, false},          {{0, 0}, {48, 48}, kLine, true},
               {{0.5, 0}, {10, 20.5}, kLine, false},     {{0.25, 0.75}, {3, 7}, kLine, true},
               {{0, 0}, {0.5, 0.5}, QColor(20, 40, 200, 90), false},
               {{0, 0}, {17, 9}, QColor(20, 40, 200, 90), true}};
  for (const auto& c : cases) {
    lines.setGeometry(lines.columnExtents(), lines.rowExtents(), c.origin);
    lines.setColor(c.colour);
    QImage pictures[2];
    for (int i = 0; i < 2; ++i) {
      pictures[i] = QImage(QSize(420, 300), QImage::Format_RGB32);
      pictures[i].fill(Qt::white);
      QPainter painter(&pictures[i]);
      painter.translate(c.shift);
      if (c.clip) painter.setClipRect(QRectF(5.5, 3, 300, 200));
      const QSizeF layer(380, 260);
      if (i == 0) {
        lines.paint(painter, layer);
        continue;
      }
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.translate(QPointF(-0.5, -0.5) + c.origin);
      double x = 0;
      for (double extent : lines.columnExtents()) {
        x += extent;
        painter.fillRect(QRectF(x - 0.5, 0, 1, layer.height()), QBrush(c.colour));
      }
      double y = 0;
      for (double extent : lines.rowExtents()) {
        y += extent;
        painter.fillRect(QRectF(0, y - 0.5, layer.width(), 1), QBrush(c.colour));
      }
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << c.origin.x() << "," << c.origin.y() << " by " << c.shift.x() << ","
                                            << c.shift.y();
  }
}

TEST(TablePainting, AFrozenRowStaysWhileTheOthersScroll) {
  auto options = HarnessOptions::grid(5, 100, 5, 100);
  TableHarness harness(options);
  harness.controller.tableDataController().rows().updateState(
      [](const VuduriHeaderState& s) { return VuduriHeaderState(s.count(), {}, s.defaultHeaderExtent(), 1); });
  ASSERT_EQ(harness.table->bodyAreaCount(), 2u);
  const QRectF frozen = harness.table->cellRectInViewport({1, 0});
  harness.table->scrollModel().verticalPosition().jumpTo(500);
  const QImage image = harness.render();
  EXPECT_EQ(harness.table->cellRectInViewport({1, 0}), frozen);
  EXPECT_GT(harness.table->cellsView().configuration().rowRange.start, 5);
  // The frozen area's cells: row 0 only, over the scrolled rows below it.
  EXPECT_EQ(harness.table->cellsView(1).configuration().visibleRows, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(pixel(image, frozen.center().x(), frozen.bottom() - 1), kLine);
  EXPECT_EQ(harness.table->headerStrip(Axis::vertical).items().front().index, 0);
}

TEST(TablePainting, OnlyATableCoveringItsViewportSkipsWhatLiesBehindIt) {
  TableHarness small(emptyGrid());  // 5 × 8 cells in 700 × 500
  EXPECT_FALSE(small.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));

  TableHarness big(HarnessOptions::grid(30, 300, 0, 0));
  EXPECT_TRUE(big.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
  big.table->scrollModel().verticalPosition().jumpTo(1e9);  // the last rows, still covering
  EXPECT_TRUE(big.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
  big.controller.cellsController().dispose();
  (void)big.render();
  EXPECT_FALSE(big.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST(TablePainting, ADisposedCellsControllerPaintsNothingAndTakesNoInput) {
  TableHarness harness;
  harness.controller.cellsController().dispose();
  const QImage image = harness.render();
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) ASSERT_EQ(pixel(image, x, y).alpha(), 0) << x << "," << y;
  }
  harness.click(harness.centerOf({2, 2}));
  harness.doubleClick(harness.centerOf({2, 2}));
  EXPECT_FALSE(harness.selections().selectionsVisible());
  EXPECT_FALSE(harness.controller.inlineEditor().isOpen());
}

}  // namespace
}  // namespace tandrel::data_grid::testing
