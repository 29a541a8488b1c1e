/*
 * Checks how scroll offsets and header extents become the visible ranges, offsets and cell places
 * of a grid, without a widget. A scroll position goes into one VirtualizationCalculator for each
 * axis, their states feed the ViewportContextProvider, and the tests read its axis contexts or let
 * it convert between indices and pixels. Scrolling needs a relayout to reach the calculators,
 * while a header change also reaches the provider from the table. Pixels count from the start of
 * the laid out headers, and the displacement that cuts the first scrolling header is kept apart.
 */
#include "components/data_grid/viewport_context.h"
#include "components/data_grid/vuduri_controller.h"
#include "grid_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::data_grid {
namespace {

// A viewport over a grid: scroll offsets and the size of the area past the
// header strips (48 high, 40 wide).
struct Viewport {
  static constexpr double kStrip = 48;
  static constexpr double kRowHeaders = 40;

  Viewport(std::int64_t columnCount, std::int64_t rowCount, double width, double height)
      : grid(columnCount, rowCount), width(width), height(height),
        columns(Axis::horizontal, horizontalData(), kRowHeaders, 0, table().columns().value()),
        rows(Axis::vertical, verticalData(), kStrip, 0, table().rows().value()),
        provider(table(), columns.state(), rows.state()) {}
  ~Viewport() { grid.dispose(); }

  VuduriTableDataController& table() { return grid.tableDataController(); }
  // The viewport size and the content extent both include the row header strip: a width of 500
  // gives 540, and 20 columns of 120 give 2400 + 40 = 2440.
  ScrollingData horizontalData() {
    return {{scrollX, width + kRowHeaders, width + kRowHeaders, 0},
            table().columns().value().extent() + kRowHeaders, kRowHeaders};
  }
  ScrollingData verticalData() {
    return {{scrollY, height + kStrip, height + kStrip, 0}, table().rows().value().extent() + kStrip,
            kStrip};
  }
  void scrollTo(double x, double y) {
    scrollX = x;
    scrollY = y;
    relayout();
  }
  void relayout() {
    columns.update(horizontalData(), kRowHeaders, 0, table().columns().value());
    rows.update(verticalData(), kStrip, 0, table().rows().value());
  }

  // The order of these members matters: columns and rows are built from horizontalData() and
  // verticalData(), which read the grid, the sizes and the scroll offsets, so those come first.
  // The provider comes last because it takes the states of both calculators.
  BasicVuduriController grid;
  double width, height;
  double scrollX = 0, scrollY = 0;
  VirtualizationCalculator columns;
  VirtualizationCalculator rows;
  ViewportContextProvider provider;
};

TEST(ViewportContext, AxisListsCoverTheVisibleHeadersWithCustomAndZeroExtents) {
  Viewport v(20, 100, 500, 200);  // 120-wide columns, 48-high rows
  v.table().rows().updateState([](const VuduriHeaderState& s) {
    return s.setHeaderExtent(1, 0).setHeaderExtent(2, 100);
  });
  v.relayout();
  const auto& rows = v.provider.getAxisContextFor(Axis::vertical).value();
  EXPECT_EQ(rows.scrollableRange, Range(0, 5));  // row 4 runs from 196 to 244
  EXPECT_EQ(rows.offsets, (std::vector<double>{0, 48, 48, 148, 196}));
  EXPECT_EQ(rows.sizes, (std::vector<double>{48, 0, 100, 48, 48}));
  // Row 1 has no extent: it keeps its slot in the offsets and sizes but is left out of the visible
  // indices.
  EXPECT_EQ(rows.visibleIndices, (std::vector<std::int64_t>{0, 2, 3, 4}));
  EXPECT_EQ(rows.extent, 244);
  EXPECT_EQ(rows.frozenRange, Range(0, 0));
  const auto& columns = v.provider.getAxisContextFor(Axis::horizontal).value();
  EXPECT_EQ(columns.scrollableRange, Range(0, 5));
  EXPECT_EQ(columns.extent, 600);
}

TEST(ViewportContext, NotifiesOnlyWhenAnAxisReallyChanges) {
  Viewport v(20, 100, 500, 200);
  int notified = 0;
  auto sub = v.provider.addListener([&] { ++notified; });
  int rangeChanges = 0;
  auto rangeSub = v.rows.state().rangeNotifier().addListener([&] { ++rangeChanges; });

  v.scrollTo(0, 10);  // within the first row: only the displacement moves
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(rangeChanges, 0);
  EXPECT_EQ(v.rows.state().displacement(), -10);
  v.provider.updateRows();
  v.provider.updateColumns();
  EXPECT_EQ(notified, 0);

  const auto before = v.provider.getAxisContextFor(Axis::vertical).value();
  // The 200 pixels from 58 to 258 touch rows 1 (48 to 96) to 5 (240 to 288), so the range goes
  // from 0..5 to 1..6, end excluded.
  v.scrollTo(0, 58);  // one row further
  EXPECT_EQ(rangeChanges, 1);
  EXPECT_EQ(notified, 1);
  const auto change = diffVisibleIndices(before, v.provider.getAxisContextFor(Axis::vertical).value());
  EXPECT_EQ(change.entered, (std::vector<std::int64_t>{5}));
  EXPECT_EQ(change.left, (std::vector<std::int64_t>{0}));

  // A header change reaches the axis even with an unchanged range.
  v.table().rows().updateState([](const VuduriHeaderState& s) { return s.setHeaderExtent(2, 60); });
  // No relayout follows the header change, and rows 1 to 5 still cover 58 to 258, so this
  // notification comes from the table's own change.
  EXPECT_EQ(notified, 2);
}

TEST(ViewportContext, PositionToPixelSaysWhereAHeaderIs) {
  Viewport v(20, 100, 500, 200);
  v.scrollTo(250, 0);  // columns 2..6 visible, content from 0
  const auto& columns = v.provider.getAxisContextFor(Axis::horizontal).value();
  ASSERT_EQ(columns.scrollableRange, Range(2, 7));
  // Pixels count from column 2, so column 4 is at 2 * 120 = 240. An index before the range gives
  // the start of the content, one past it the end.
  struct Case {
    std::int64_t index;
    OffscreenDetails details;
    double pixel;
  } cases[] = {
      {0, OffscreenDetails::leading, 0},
      {2, OffscreenDetails::noOverflow, 0},
      {4, OffscreenDetails::noOverflow, 240},
      {7, OffscreenDetails::trailing, columns.extent},
      {-3, OffscreenDetails::leading, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(v.provider.positionToPixel(c.index, Axis::horizontal, false),
              (PixelResult{Axis::horizontal, c.details, c.pixel}))
        << c.index;
  }
  // No frozen headers: the frozen range is empty, leading only when scrolled.
  EXPECT_EQ(v.provider.positionToPixel(0, Axis::horizontal, true).offscreenDetails,
            OffscreenDetails::leading);
  EXPECT_EQ(v.provider.positionToPixel(0, Axis::vertical, true).offscreenDetails,
            OffscreenDetails::trailing);
}

TEST(ViewportContext, PixelToPositionAndCellPositions) {
  Viewport v(20, 100, 500, 200);
  v.scrollTo(0, 20);  // rows from 0, cut by 20
  // Pixels count from the start of row 0, not from the visible edge, so 100 lies in row 2 (96 to
  // 144). Pixels outside are held to the first or last visible row.
  struct Case {
    double pixel;
    PositionResult expected;
  } cases[] = {
      {-1, {Axis::vertical, OffscreenDetails::leading, 0, true}},
      {20, {Axis::vertical, OffscreenDetails::noOverflow, 0, true}},  // at |displacement|
      {21, {Axis::vertical, OffscreenDetails::noOverflow, 0, false}},
      {100, {Axis::vertical, OffscreenDetails::noOverflow, 2, false}},
      {5000, {Axis::vertical, OffscreenDetails::trailing, 4, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(v.provider.pixelToPosition(Axis::vertical, c.pixel), c.expected) << c.pixel;
  }

  // The place leaves the displacement of 20 out: row 2 is at 96, not 76. Each offscreen flag
  // speaks for one axis, columns first.
  EXPECT_EQ(v.provider.getCellPosition({1, 2}), (CellPositionResult{false, false, 120, 96, 120, 48}));
  EXPECT_EQ(v.provider.getCellPosition({9, 2}), CellPositionResult::offscreen(true, false));
  EXPECT_EQ(v.provider.getCellPosition({1, 50}), CellPositionResult::offscreen(false, true));
  EXPECT_EQ(v.provider.getCellPosition({-1, -1}), CellPositionResult::offscreen(true, true));
}

TEST(ViewportContext, FrozenHeadersStayAtTheStart) {
  Viewport v(20, 100, 500, 200);
  // Twenty columns of 120, with column 1 narrowed to 60 and the first two frozen.
  v.table().columns().updateState([](const VuduriHeaderState&) {
    return VuduriHeaderState(20, {{1, 60}}, 120, 2);
  });
  v.scrollTo(300, 0);
  const auto& columns = v.provider.getAxisContextFor(Axis::horizontal).value();
  EXPECT_EQ(columns.frozenRange, Range(0, 2));
  EXPECT_EQ(columns.frozenOffsets, (std::vector<double>{0, 120}));
  EXPECT_EQ(columns.frozenSizes, (std::vector<double>{120, 60}));
  EXPECT_EQ(columns.frozenExtent, 180);
  // The scrolling part starts under the frozen headers: 300 + 180 lies in column 4.
  EXPECT_EQ(columns.scrollableRange.start, 4);
  EXPECT_EQ(columns.offsets.front(), 180);
  EXPECT_EQ(v.provider.positionToPixel(1, Axis::horizontal, true),
            (PixelResult{Axis::horizontal, OffscreenDetails::noOverflow, 120}));
  EXPECT_EQ(v.provider.positionToPixel(2, Axis::horizontal, false),
            (PixelResult{Axis::horizontal, OffscreenDetails::leading, 180}));
  EXPECT_EQ(v.provider.getCellPosition({1, 0}), (CellPositionResult{false, false, 120, 0, 60, 48}));
  // Column 4 starts at 420 and is cut at 480, a displacement of 60. Position 130 lies in frozen
  // column 1 (120 to 180), and with the 60 added on top the lookup still finds that column.
  const auto inFrozen = v.provider.pixelToPosition(Axis::horizontal, 130 + 60);
  EXPECT_TRUE(inFrozen.isFrozen);
  EXPECT_EQ(inFrozen.index, 1);
}

}  // namespace
}  // namespace tandrel::data_grid
