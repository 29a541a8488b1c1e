/*
 * Checks the state of one axis, with its header count, default extent and custom sizes, then the
 * controller that holds such a state, and the table data controller that joins both axes with the
 * selection. Changes to a state return a new one and leave the old as it was, so the tests compare
 * the two. An elastic count can stretch an axis beyond its data. A selection change queues a
 * microtask that shrinks it again, so the tests drain the queue before they look at the result.
 */
#include "async/event_loop.h"
#include "components/data_grid/header_state.h"
#include "components/data_grid/table_data_controller.h"
#include "components/data_grid/vuduri_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel::data_grid {
namespace {

TEST(VuduriHeaderState, ExtentCountsDefaultsAndCustomSizesWithinTheTotal) {
  const VuduriHeaderState columns(5, {}, 120.0);
  EXPECT_EQ(columns.extent(), 600.0);
  EXPECT_EQ(columns.totalCount(), 5);
  EXPECT_EQ(VuduriHeaderState(3, {}, 48.0).extent(), 144.0);

  const auto wide = columns.setHeaderExtent(2, 200.0);
  // Four defaults of 120 and one custom extent of 200.
  EXPECT_EQ(wide.extent(), 680.0);
  EXPECT_TRUE(wide.hasCustomSizes());
  // Setting the default extent removes the entry instead of storing 120; otherwise the state would
  // not equal the one it came from.
  const auto back = wide.setHeaderExtent(2, 120.0);
  EXPECT_FALSE(back.hasCustomSizes());
  EXPECT_EQ(back, columns);

  // Past the total it is answered but not counted.
  const auto far = columns.setHeaderExtent(7, 500.0);
  EXPECT_EQ(far.extent(), 600.0);
  EXPECT_EQ(far.getHeaderExtentFor(7), 500.0);

  // The first argument is the elastic count. The total is now 8, and the three added headers have
  // the default extent: 8 * 120 = 960.
  const auto elastic = columns.copyWith(8);
  EXPECT_EQ(elastic.totalCount(), 8);
  EXPECT_EQ(elastic.extent(), 960.0);
  EXPECT_EQ(&elastic.customSizedHeaders(), &columns.customSizedHeaders());  // shared
}

TEST(VuduriHeaderState, EqualityIgnoresTheOrderOfTheGivenEntries) {
  const VuduriHeaderState a(10, {{1, 30}, {4, 60}, {1, 40}}, 20);
  // Lacks the {1, 30} that the first state was given, which shows that an overridden entry leaves
  // no trace in the comparison.
  const VuduriHeaderState b(10, {{4, 60}, {1, 40}}, 20);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.getHeaderExtentFor(1), 40);  // the later entry wins
  EXPECT_FALSE(a == b.setHeaderExtent(4, 61));
  EXPECT_FALSE(a == b.copyWith(12));
  // A NaN extent counts as different from the default and stays.
  EXPECT_TRUE(std::isnan(a.setHeaderExtent(2, std::nan("")).getHeaderExtentFor(2)));
  EXPECT_EQ(VuduriHeaderData(2, 200.0).toString(), "VuduriHeaderData(2, 200.0, false)");
  EXPECT_EQ(a.toString().substr(0, 23), "    VuduriHeaderState(\n");
}

TEST(VuduriHeaderState, OffsetsAndFrozenExtentFollowTheCustomSizes) {
  // The last argument is the frozen count. Header 2 has extent 50, header 5 has none and the
  // others have 20.
  const VuduriHeaderState s(10, {{2, 50}, {5, 0}}, 20, 4);
  EXPECT_EQ(s.headerOffset(0), 0);
  EXPECT_EQ(s.headerOffset(4), 50 + 3 * 20);
  EXPECT_EQ(s.headerOffset(6), 50 + 0 + 4 * 20);
  EXPECT_EQ(s.frozenCount(), 4);
  // Headers 0 to 3: 20 + 20 + 50 + 20.
  EXPECT_EQ(s.frozenExtent(), 110);
  EXPECT_EQ(s.extent(), 50 + 8 * 20);
  // Four frozen headers are asked for, but the count cannot exceed the two that exist.
  EXPECT_EQ(VuduriHeaderState(2, {}, 20, 4).frozenCount(), 2);
}

TEST(VuduriHeaderState, AResizeCopiesOneChunkOfALargeCustomMap) {
  std::vector<VuduriHeaderData> many;
  // An entry on every hundredth index, with extents from 30 to 36. None equals the default 48, so
  // none is dropped and the size stays 10'000.
  for (std::int64_t i = 0; i < 10'000; ++i) many.push_back({i * 100, 30.0 + double(i % 7)});
  const VuduriHeaderState s(1'000'000, many, 48);
  const auto& before = s.customSizedHeaders();
  ASSERT_GT(before.chunkCount(), 10u);
  // The index 500'000 already has an entry, so both changes replace a value within the same chunk,
  // and every other chunk is still shared with the first state.
  const auto resized = s.setHeaderExtent(500'000, 90).setHeaderExtent(500'000, 91);
  EXPECT_EQ(resized.customSizedHeaders().chunksSharedWith(before), before.chunkCount() - 1);
  EXPECT_EQ(resized.getHeaderExtentFor(500'000), 91);
  EXPECT_EQ(resized.customSizedHeaders().size(), 10'000u);
  // Adding and removing an index between the entries keeps them in order.
  const auto added = s.setHeaderExtent(12'345, 10);
  EXPECT_EQ(added.customSizedHeaders().size(), 10'001u);
  // The multiples of 100 from 0 to 12'300 make 124 entries, and the added 12'345 is the 125th.
  EXPECT_EQ(added.customSizedHeaders().countBelow(12'346), 125u);
  EXPECT_EQ(added.setHeaderExtent(12'345, 48), s);
}

TEST(VuduriHeaderController, NotifiesOnlyForADifferentState) {
  VuduriHeaderController controller(VuduriHeaderState(5, {}, 120));
  int notified = 0;
  auto sub = controller.addListener([&] { ++notified; });
  // 120 is the default, so the new state equals the old one and no listener is called.
  controller.updateState([](const VuduriHeaderState& s) { return s.setHeaderExtent(1, 120); });
  EXPECT_EQ(notified, 0);
  controller.updateState([](const VuduriHeaderState& s) { return s.setHeaderExtent(1, 90); });
  EXPECT_EQ(notified, 1);

  struct Case {
    std::int64_t count, elastic, n, expected;
  } cases[] = {{5, 8, 5, 5}, {5, 0, 3, 0}, {5, 0, 9, 9}, {5, 9, 9, 9}, {5, 9, 7, 7}};
  // A count that leaves the total as it is gets ignored: 3 on five headers without an elastic part
  // keeps 0. Going from 8 to 5 does change the total and is stored.
  for (const auto& c : cases) {
    VuduriHeaderController axis(VuduriHeaderState(c.count, {}, 10).copyWith(c.elastic));
    axis.updateElasticCount(c.n);
    EXPECT_EQ(axis.value().elasticCount(), c.expected) << c.count << " " << c.elastic << " " << c.n;
  }
}

TEST(VuduriTableDataController, ClampsToTheDataAndNotTheElasticPart) {
  BasicVuduriController grid(10, 20);
  auto& table = grid.tableDataController();
  // Each coordinate is clamped by itself, -4 to the first column and 99 to the last row.
  EXPECT_EQ(table.clampCellCoordinateToTable({-4, 99}), (IntVector2{0, 19}));
  table.rows().updateState([](const VuduriHeaderState& s) { return s.copyWith(30); });
  EXPECT_EQ(table.tableRange(), (Range2D{{0, 0}, {10, 30}}));
  // The table's range now reaches row 30, yet the clamp still stops at 19, the last row with data.
  EXPECT_EQ(table.clampHeaderIndexToTable(Axis::vertical, 25), 19);

  BasicVuduriController empty(0, 0);
  // An empty table answers 0 and not -1, so clamping has a valid lower and upper end, and both 7
  // and -7 come out as 0.
  EXPECT_EQ(empty.tableDataController().getLastTableHeaderIndex(Axis::vertical), 0);
  EXPECT_EQ(empty.tableDataController().clampHeaderIndexToTable(Axis::vertical, 7), 0);
  EXPECT_EQ(empty.tableDataController().clampHeaderIndexToTable(Axis::vertical, -7), 0);
  grid.dispose();
  empty.dispose();
}

TEST(VuduriTableDataController, ShrinksTheElasticPartAfterASelectionChangeWithLaterCounts) {
  BasicVuduriController grid(4, 10);
  auto& table = grid.tableDataController();
  int notified = 0;
  auto sub = table.addListener([&] { ++notified; });
  table.rows().updateState([](const VuduriHeaderState& s) { return s.copyWith(15); });
  table.columns().updateState([](const VuduriHeaderState& s) { return s.copyWith(6); });
  EXPECT_EQ(notified, 2);

  grid.selection().updateUserSelections(
      [](const UserSelectionState& s) { return s.resetSelectionsToACellSelection({1, 1}, {1, 1}); });
  // Rows arrive before the task runs: it uses the count of that moment.
  table.rows().updateState([](const VuduriHeaderState& s) { return s.copyWith(15, 12); });
  // The selection change has only queued the task; nothing shrinks until the queue is drained.
  EXPECT_EQ(table.rows().value().elasticCount(), 15);
  async::drainMicrotasks();
  // The 12 rows present when the task runs, not the 10 there were when it was queued.
  EXPECT_EQ(table.rows().value().elasticCount(), 12);
  EXPECT_EQ(table.columns().value().elasticCount(), 4);

  // A selection change with nothing elastic queues nothing.
  grid.selection().updateUserSelections(
      [](const UserSelectionState& s) { return s.resetSelectionsToACellSelection({2, 2}, {2, 2}); });
  // Both elastic counts now equal the data's, so there is nothing to shrink.
  EXPECT_FALSE(async::hasPendingMicrotasks());

  // Disposed before the task runs: it does nothing.
  table.rows().updateState([](const VuduriHeaderState& s) { return s.copyWith(40); });
  grid.selection().updateUserSelections(
      [](const UserSelectionState& s) { return s.resetSelectionsToACellSelection({3, 3}, {3, 3}); });
  grid.dispose();
  async::drainMicrotasks();
  // The task was already queued when the grid was disposed. It still runs, but has to leave the
  // state alone.
  EXPECT_EQ(table.rows().value().elasticCount(), 40);
}

}  // namespace
}  // namespace tandrel::data_grid
