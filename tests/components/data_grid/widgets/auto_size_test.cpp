// Measuring: grid auto-size with text layout, and header auto-fit through
// the cell delegate, both bounded in how many rows they read.

#include "grid_widget_test_support.h"

#include "components/data_grid/widgets/grid_auto_size.h"
#include "components/data_grid/widgets/grid_text.h"
#include "components/data_grid/widgets/header_auto_fit.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

namespace tandrel::data_grid::testing {
namespace {

using namespace std::chrono_literals;

// A grid of 3 columns and 4 rows with the input of an auto-size pass. The preview callback counts
// its calls, which lets a test bound how many cells a pass reads. It casts each cell to TextCell
// without a check, so tests must put in cells of that type only.
class GridAutoSizeTest : public ::testing::Test {
protected:
  GridAutoSizeTest() {
    font.setPixelSize(13);
    input.preview = [this](const VuduriCellData& c) {
      ++previews;
      return QString::fromStdString(static_cast<const TextCell&>(c).text());
    };
    input.cellFont = font;
    // 24 across and nothing above or below. The missing vertical padding matters to the row tests,
    // where wrapped text is given some.
    input.cellPadding = QMarginsF(12, 0, 12, 0);
  }
  void put(std::int64_t x, std::int64_t y, const std::string& text) {
    controller.cellsController().updateState([&](CellsModifier& m) { m.putCell(cell(x, y, text)); });
  }
  [[nodiscard]] double width(std::int64_t column) const {
    return controller.tableDataController().columns().value().getHeaderExtentFor(column);
  }
  [[nodiscard]] double height(std::int64_t row) const {
    return controller.tableDataController().rows().value().getHeaderExtentFor(row);
  }
  [[nodiscard]] double advance(const QString& text, const QFont& f) const {
    return QFontMetricsF(f).horizontalAdvance(text);
  }

  BasicVuduriController controller{3, 4};
  QFont font;
  GridAutoSizeInput input;
  VuduriStyle style = defaultVuduriStyle();
  int previews = 0;
};

TEST_F(GridAutoSizeTest, ColumnsTakeTheirWidestLabelOrPreviewWithinLimits) {
  // Replaces the fixture's padding, so 8 + 8 = 16 is what the expected widths add to a text.
  input.cellPadding = QMarginsF(8, 0, 8, 0);
  put(0, 0, "7");
  put(0, 1, "1");
  put(1, 2, "a value");
  // Far wider than the limit of 400 set below, so column 2 shows the clamp.
  put(2, 0, std::string(300, 'w'));
  input.autoSizeColumns = true;
  input.columnLabels = {"id", "name", "payload"};
  input.rowCount = 4;
  style.maxColumnWidth = 400;
  applyAutoSizingIfNeeded(controller, input, style);
  // "id" over short numbers: the label's width and padding plus 1, at least 40.
  EXPECT_EQ(width(0), std::max(40.0, advance("id", style.headerTextStyle) + 16 + 1));
  // The label is measured in the header font and the preview in the cell font; the wider of the
  // two, with padding, plus 1 gives the extent.
  EXPECT_NEAR(width(1), std::max(advance("name", style.headerTextStyle) + 16, advance("a value", font) + 16) + 1,
              0.001);
  // The limit is the final extent: neither the padding nor the extra 1 comes on top of it.
  EXPECT_EQ(width(2), 400);

  int heard = 0;
  auto listening = controller.tableDataController().addListener([&] { ++heard; });
  applyAutoSizingIfNeeded(controller, input, style);
  EXPECT_EQ(heard, 0);  // the same extents again change nothing
}

TEST_F(GridAutoSizeTest, RowsWrapTheirTextInTheColumnWidth) {
  const QString words = "one two three four five six seven eight nine ten eleven twelve";
  put(1, 1, words.toStdString());
  put(2, 2, "short");
  put(0, 3, "this is far too long for its column");
  // Row heights depend on where the text wraps, so the column widths have to be set before the
  // pass.
  controller.tableDataController().columns().updateState([](const VuduriHeaderState& s) {
    return s.setHeaderExtent(0, 45).setHeaderExtent(1, 110);
  });
  input.autoSizeRows = true;
  input.columnLabels = {"a", "b", "c"};
  input.rowCount = 4;
  applyAutoSizingIfNeeded(controller, input, style);

  const double line = std::ceil(QFontMetricsF(font).height());
  // The floor is the default row extent of 48 unless the font needs more: a line up to 47 high
  // gives 47 + 1 = 48, a line of 60 would give 61.
  const double minimum = std::max(48.0 - 1, line) + 1;
  EXPECT_EQ(height(0), minimum);
  EXPECT_EQ(height(2), minimum);  // a short value: the single-line floor
  // A wrapped text without vertical padding gets half the horizontal
  // padding above and below.
  const auto wrapped = layoutParagraph(words, font, 110 - 1 - 24);
  // Guards the next check: with too few lines the floor could hide a wrong wrapped height. The
  // text gets 110 - 1 - 24 = 85 of the column.
  ASSERT_GT(wrapped.lineCount, 2);
  // The 24 is 12 above and 12 below, each half of the horizontal padding of 12 + 12.
  EXPECT_EQ(height(1), std::max(minimum, std::ceil(wrapped.size.height()) + 24 + 1));
  // A column 45 wide shows "...": one line.
  EXPECT_EQ(height(3), minimum);

  style.maxRowHeight = 60;
  applyAutoSizingIfNeeded(controller, input, style);
  // The limit also lowers a row that an earlier pass made taller.
  EXPECT_EQ(height(1), 60);
}

TEST_F(GridAutoSizeTest, APassReadsAtMostTheFirstThousandRows) {
  BasicVuduriController big(2, 5000);
  fillCells(big, 2, 5000);
  const std::string tall = "words enough to wrap onto several lines in a narrow column";
  // The same tall text is put inside and past the rows a pass reads, so only the first may change
  // its row's height.
  big.cellsController().updateState([&](CellsModifier& m) {
    m.putCell(cell(0, 10, tall));
    m.putCell(cell(0, 4000, tall));
  });
  // An extent set by hand past the rows that are read has to survive the pass.
  big.tableDataController().rows().updateState(
      [](const VuduriHeaderState& s) { return s.setHeaderExtent(4001, 77); });
  input.autoSizeRows = true;
  input.columnLabels = {"a", "b"};
  input.rowCount = 5000;
  applyAutoSizingIfNeeded(big, input, style);
  // At most one preview for each cell of the two columns in the measured rows; reading all 5000
  // rows would take 10000.
  EXPECT_LE(previews, 2 * int(kAutoSizeMeasuredRows));
  const auto& rows = big.tableDataController().rows().value();
  EXPECT_GT(rows.getHeaderExtentFor(10), 48);
  EXPECT_EQ(rows.getHeaderExtentFor(4000), 48);  // past the rows a pass reads
  EXPECT_EQ(rows.getHeaderExtentFor(4001), 77);
}

TEST(GridCellPadding, WrappingTextWithoutVerticalPaddingGetsSome) {
  QFont font;
  font.setPixelSize(13);
  const QMarginsF padding(10, 0, 14, 0);
  const QString longText = "several words that will never fit on one line of this width";
  // Half of 10 + 14 is 12, added above and below. The cases that follow each take one condition
  // away: a text that fits on one line, wrapping turned off, and a vertical padding that is
  // already there, even on one side.
  EXPECT_EQ(resolveGridCellPaddingForTextLayout(padding, true, font, longText, 100), QMarginsF(10, 12, 14, 12));
  EXPECT_EQ(resolveGridCellPaddingForTextLayout(padding, true, font, "ok", 100), padding);
  EXPECT_EQ(resolveGridCellPaddingForTextLayout(padding, false, font, longText, 100), padding);
  EXPECT_EQ(resolveGridCellPaddingForTextLayout(QMarginsF(10, 2, 14, 0), true, font, longText, 100),
            QMarginsF(10, 2, 14, 0));
}

// A million rows of one block whose cells count how often they are read.
class MillionRows final : public VuduriCellBlock {
public:
  [[nodiscard]] Range2D area() const override { return {{0, 0}, {3, 1'000'000}}; }
  // Cells are made on each read, so the block stores none of its three million, and the count
  // shows how many a caller really asked for.
  [[nodiscard]] VuduriCellPtr cellAt(std::int64_t x, std::int64_t y) const override {
    ++read;
    return cell(x, y, "v" + std::to_string(y));
  }
  // Mutable because cellAt() is const and still has to count.
  mutable std::int64_t read = 0;
};

TEST(HeaderAutoFitBounds, AColumnOfAMillionRowsMeasuresTheVisibleRowsAndAThousandMore) {
  // A scheduler of the test's own, so a frame passes only where a FrameScope is opened.
  async::FrameScheduler frames;
  BasicVuduriController controller(3, 1'000'000);
  auto block = std::make_shared<MillionRows>();
  controller.cellsController().updateState([&](CellsModifier& m) { m.putBlock(block); });
  QWidget context;
  const auto delegate = textDelegate();
  const auto style = defaultVuduriStyle();
  auto fitted = computeHeaderAutoFitExtent(Axis::horizontal, *delegate,
                                           controller.cellsController().cellMatrixReadOnly(),
                                           QPointer<QWidget>(&context), "A", 1, style,
                                           controller.tableDataController(), Range(500'000, 500'030), frames);
  // The cells are read during the call itself, before any frame: the 30 visible rows and a fixed
  // number more, whatever the row count.
  EXPECT_EQ(block->read, 30 + kAutoFitExtraHeaders);
  async::drainMicrotasks();
  EXPECT_FALSE(fitted.isDone());  // measured after the next frame
  { const async::FrameScheduler::FrameScope frame(frames); }
  // The frame only lets the measuring go on; its result arrives through the microtasks, so they
  // are drained before the future is read.
  async::drainMicrotasks();
  ASSERT_TRUE(fitted.isDone());
  const QFontMetricsF metrics(delegate->look().font);
  // No row index here has more than six digits, so with digits of equal width this text is as wide
  // as the widest one. 16 is the padding, and 1 is added as for the grid's own auto-size.
  EXPECT_NEAR(*fitted.get(), metrics.horizontalAdvance("v500029") + 16 + 1, 0.01);
}

TEST(HeaderAutoFitBounds, AnEmptyColumnFitsItsLabelAndAGoneContextGivesNone) {
  async::FrameScheduler frames;
  // No cells are put in, which leaves the label as the only thing to measure.
  BasicVuduriController controller(3, 10);
  const auto delegate = textDelegate();
  auto style = defaultVuduriStyle();
  auto context = std::make_unique<QWidget>();
  const QString label = "a longer column label";
  auto fitted = computeHeaderAutoFitExtent(Axis::horizontal, *delegate,
                                           controller.cellsController().cellMatrixReadOnly(),
                                           QPointer<QWidget>(context.get()), label, 0, style,
                                           controller.tableDataController(), Range(0, 10), frames);
  // The context is still alive for this one. It asks for the height of a row with a short label,
  // which ends at the floor.
  auto gone = computeHeaderAutoFitExtent(Axis::vertical, *delegate,
                                         controller.cellsController().cellMatrixReadOnly(),
                                         QPointer<QWidget>(context.get()), "1", 0, style,
                                         controller.tableDataController(), Range(0, 3), frames);
  { const async::FrameScheduler::FrameScope frame(frames); }
  async::drainMicrotasks();
  EXPECT_NEAR(*fitted.get(), QFontMetricsF(style.headerTextStyle).horizontalAdvance(label) + 16 + 1, 0.01);
  // A row's floor is the default row extent.
  EXPECT_EQ(*gone.get(), 48);

  auto late = computeHeaderAutoFitExtent(Axis::horizontal, *delegate,
                                         controller.cellsController().cellMatrixReadOnly(),
                                         QPointer<QWidget>(context.get()), label, 0, style,
                                         controller.tableDataController(), Range(0, 10), frames);
  // The widget goes between the call and the frame. The QPointer turns null with it, so the step
  // after the frame can tell and finish without a value.
  context.reset();
  { const async::FrameScheduler::FrameScope frame(frames); }
  async::drainMicrotasks();
  // The future is done but holds an empty optional, which callers must check before they use the
  // extent.
  EXPECT_FALSE(late.get().has_value());
}

}  // namespace
}  // namespace tandrel::data_grid::testing
