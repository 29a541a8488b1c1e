// The body's visible-cell cache: which cells get a child, what a change of
// the visible headers makes and drops, and how batches of cell operations
// are followed.

#include "components/data_grid/widgets/cells_view.h"
#include "grid_widget_test_support.h"

#include "async/event_loop.h"

#include <gtest/gtest.h>

#include <set>

namespace tandrel::data_grid::testing {
namespace {

// Counts the layouts it hands out.
class CountingDelegate final : public CellDelegate {
public:
  [[nodiscard]] std::unique_ptr<CellLayout> getCellLayout(const VuduriCellPtr& cell) const override {
    ++layouts;
    return textDelegate()->getCellLayout(cell);
  }
  mutable int layouts = 0;
};

// A configuration of columns and rows laid end to end from 0 with the
// given extents, starting at the given indices.
CellsConfiguration configuration(std::int64_t firstColumn, std::vector<double> columnSizes,
                                 std::int64_t firstRow, std::vector<double> rowSizes) {
  CellsConfiguration c;
  auto lay = [](std::int64_t first, const std::vector<double>& sizes, std::vector<double>& offsets,
                std::vector<std::int64_t>& visible, Range& range) {
    double at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      offsets.push_back(at);
      at += sizes[i];
      if (sizes[i] > 0) visible.push_back(first + std::int64_t(i));
    }
    range = {first, first + std::int64_t(sizes.size())};
  };
  lay(firstColumn, columnSizes, c.columnOffsets, c.visibleColumns, c.columnRange);
  lay(firstRow, rowSizes, c.rowOffsets, c.visibleRows, c.rowRange);
  c.columnSizes = std::move(columnSizes);
  c.rowSizes = std::move(rowSizes);
  return c;
}

std::set<std::pair<std::int64_t, std::int64_t>> placesOf(const CellsView& view) {
  std::set<std::pair<std::int64_t, std::int64_t>> out;
  view.children().forEach([&](const CellChild&, std::int64_t x, std::int64_t y) { out.insert({x, y}); });
  return out;
}

class CellsViewTest : public ::testing::Test {
protected:
  void SetUp() override { fillCells(controller, 6, 10); }
  void put(std::int64_t x, std::int64_t y, std::string text) {
    controller.cellsController().updateState([&](CellsModifier& m) { m.putCell(cell(x, y, std::move(text))); });
  }

  BasicVuduriController controller{6, 10};
  CountingDelegate delegate;
};

TEST_F(CellsViewTest, ChildrenOnlyForVisibleHeadersWithExtentAndContent) {
  put(1, 1, "");  // no content
  CellsView view(controller.cellsController(), delegate, configuration(0, {120, 80, 0, 120}, 0, {48, 30, 48}), {});
  const std::set<std::pair<std::int64_t, std::int64_t>> expected{{0, 0}, {1, 0}, {3, 0}, {0, 1}, {3, 1},
                                                                 {0, 2}, {1, 2}, {3, 2}};
  EXPECT_EQ(placesOf(view), expected);
  const auto* child = view.children().elementAt(3, 1);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parentData.offset, QPointF(200, 48));
  EXPECT_EQ(child->parentData.size, QSizeF(120, 30));
  EXPECT_EQ(delegate.layouts, 8);
}

TEST_F(CellsViewTest, ScrollingMakesAndDropsOnlyWhatEntersOrLeaves) {
  CellsView view(controller.cellsController(), delegate, configuration(0, {120, 120}, 0, {48, 48, 48}), {});
  ASSERT_EQ(view.childCount(), 6u);
  const CellLayout* kept = view.children().elementAt(0, 1)->layout.get();

  // The same headers again (a scroll within one header): nothing happens.
  EXPECT_FALSE(view.configure(configuration(0, {120, 120}, 0, {48, 48, 48})));
  EXPECT_EQ(view.counters().created, 6u);

  // One row down: row 0 leaves, row 3 enters, the others move up.
  EXPECT_TRUE(view.configure(configuration(0, {120, 120}, 1, {48, 48, 48})));
  EXPECT_EQ(view.counters().created, 8u);
  EXPECT_EQ(view.counters().dropped, 2u);
  EXPECT_EQ(view.children().elementAt(0, 1)->layout.get(), kept);
  EXPECT_EQ(view.children().elementAt(0, 1)->parentData.offset, QPointF(0, 0));
  EXPECT_EQ(view.children().elementAt(1, 3)->parentData.offset, QPointF(120, 96));

  // One column to the right and a wider column: column 0 leaves, 2 enters.
  EXPECT_TRUE(view.configure(configuration(1, {200, 120}, 1, {48, 48, 48})));
  EXPECT_EQ(view.counters().created, 11u);
  EXPECT_EQ(view.counters().dropped, 5u);
  EXPECT_EQ(view.children().elementAt(1, 2)->parentData.size, QSizeF(200, 48));

  // Only an extent changes: every child is placed again, none made.
  EXPECT_TRUE(view.configure(configuration(1, {200, 100}, 1, {48, 60, 48})));
  EXPECT_EQ(view.counters().created, 11u);
  EXPECT_EQ(view.children().elementAt(2, 3)->parentData.offset, QPointF(200, 108));
  EXPECT_EQ(delegate.layouts, 11);
}

TEST_F(CellsViewTest, BatchesAreFollowedOnlyInsideTheVisibleRanges) {
  int changed = 0;
  // Column 2 is in the range but has no extent.
  CellsView view(controller.cellsController(), delegate, configuration(0, {120, 120, 0}, 0, {48, 48}),
                 [&] { ++changed; });
  const CellLayout* untouched = view.children().elementAt(0, 0)->layout.get();

  put(4, 7, "far away");
  async::drainMicrotasks();
  EXPECT_EQ(view.counters().synchronisations, 0u);

  put(2, 1, "in a header without extent");
  async::drainMicrotasks();
  EXPECT_EQ(view.counters().synchronisations, 1u);
  EXPECT_EQ(view.childCount(), 4u);

  put(1, 1, "new text");
  async::drainMicrotasks();
  EXPECT_EQ(view.counters().synchronisations, 2u);
  const auto* renewed = view.children().elementAt(1, 1);
  ASSERT_NE(renewed, nullptr);
  EXPECT_EQ(textOf(renewed->data), "new text");
  EXPECT_EQ(view.children().elementAt(0, 0)->layout.get(), untouched);
  EXPECT_EQ(changed, 2);

  // A cell that loses its content loses its child.
  put(0, 1, "");
  async::drainMicrotasks();
  EXPECT_EQ(view.children().elementAt(0, 1), nullptr);
}

TEST_F(CellsViewTest, SynchronisationsInOneMillisecondDropEveryStaleChild) {
  CellsView view(controller.cellsController(), delegate, configuration(0, {120, 120}, 0, {48, 48}), {});
  put(0, 0, "first");
  async::drainMicrotasks();
  const auto firstStamp = view.syncStamp();
  // The clock has not moved; a stamp from the time would repeat here and
  // keep the emptied cell's child as if it were confirmed.
  put(1, 1, "");
  async::drainMicrotasks();
  EXPECT_GT(view.syncStamp(), firstStamp);
  EXPECT_EQ(view.children().elementAt(1, 1), nullptr);
  EXPECT_EQ(view.childCount(), 3u);
}

TEST_F(CellsViewTest, ABatchThatTouchedTheViewCountsEvenWhenAnotherFollowsBeforeTheCheck) {
  CellsView view(controller.cellsController(), delegate, configuration(0, {120, 120}, 0, {48, 48}), {});
  put(0, 0, "changed");
  put(5, 9, "elsewhere");  // empties the first batch's list in place
  async::drainMicrotasks();
  EXPECT_EQ(textOf(view.children().elementAt(0, 0)->data), "changed");
}

TEST_F(CellsViewTest, ADisposedCellsControllerGivesNoChildren) {
  controller.cellsController().dispose();
  CellsView view(controller.cellsController(), delegate, configuration(0, {120}, 0, {48}), {});
  EXPECT_EQ(view.childCount(), 0u);
  EXPECT_FALSE(view.configure(configuration(0, {120}, 0, {48})));
  EXPECT_TRUE(view.configure(configuration(0, {120}, 1, {48})));
  EXPECT_EQ(view.childCount(), 0u);
}

}  // namespace
}  // namespace tandrel::data_grid::testing
