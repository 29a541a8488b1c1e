/*
 * Checks the value types the grid computes with: half-open index ranges, lists of such ranges,
 * rectangles of cells, and a sparse map from cell coordinates to items. Larger sets of range cases
 * stand in tables of inputs and expected results, with a scoped trace that tells which row failed.
 * Comparisons are exact, so an expected list fixes the order of its pieces as well as their
 * bounds. Coordinates are given column first, then row.
 */
#include "components/data_grid/corner.h"
#include "components/data_grid/matrix_map.h"
#include "components/data_grid/range.h"
#include "components/data_grid/range2d.h"
#include "components/data_grid/range_compact_list.h"
#include "grid_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace tandrel::data_grid {
namespace {

using Ranges = std::vector<Range>;

TEST(Range, OverlapCountsTouchingAndEmptyRangesAndIntersectionNeverInverts) {
  struct Case {
    Range a, b;
    bool overlaps;
    Range intersection;
  } cases[] = {
      {{0, 2}, {2, 4}, true, {2, 2}},    // touching
      {{2, 4}, {0, 2}, true, {2, 2}},
      {{0, 2}, {3, 4}, false, {2, 2}},   // disjoint: empty at the smaller end
      {{3, 4}, {0, 2}, false, {2, 2}},
      {{0, 10}, {3, 5}, true, {3, 5}},
      {{3, 5}, {0, 10}, true, {3, 5}},
      {{0, 10}, {5, 5}, true, {5, 5}},   // an empty range inside
      {{0, 10}, {10, 10}, true, {10, 10}},
      {{0, 10}, {11, 11}, false, {10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.toString() + " / " + c.b.toString());
    EXPECT_EQ(c.a.overlaps(c.b), c.overlaps);
    EXPECT_EQ(c.a & c.b, c.intersection);
    // A non-empty intersection implies an overlap, but not the other way round. {0, 2} and {2, 4}
    // overlap with the empty {2, 2}, while {0, 2} and {3, 4} do not overlap and still give {2, 2},
    // because the start 3 is pulled back to the smaller end.
    EXPECT_FALSE((c.a & c.b).isNotNil() && !c.overlaps);
  }
}

TEST(Range, DifferenceKeepsTheLeftPieceFirst) {
  struct Case {
    Range a, b;
    Ranges expected;
  } cases[] = {
      {{0, 10}, {3, 5}, {{0, 3}, {5, 10}}},
      {{0, 10}, {0, 10}, {}},
      {{0, 10}, {0, 20}, {}},
      {{0, 10}, {20, 30}, {{0, 10}}},
      {{0, 10}, {-5, 0}, {{0, 10}}},
      {{0, 10}, {-5, 4}, {{4, 10}}},
      {{0, 10}, {6, 30}, {{0, 6}}},
      {{5, 5}, {0, 10}, {}},
      {{5, 5}, {20, 30}, {}},
  };
  // The end is exclusive, so {-5, 0} takes nothing from {0, 10}. An empty left side gives no
  // pieces at all, even when the right side lies elsewhere, as with {5, 5} minus {20, 30}.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.toString() + " - " + c.b.toString());
    EXPECT_EQ((c.a - c.b).ranges(), c.expected);
  }
}

TEST(Range, IteratesItsIndicesAndHashesByValue) {
  std::vector<std::int64_t> seen;
  for (auto i : Range(2, 5).iterable()) seen.push_back(i);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{2, 3, 4}));
  const auto empty = Range(4, 4).iterable();
  // Equal iterators mean a range-for over an empty range never enters its body.
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(empty.length(), 0);
  EXPECT_TRUE(Range(2, 5).iterable().contains(4));
  EXPECT_FALSE(Range(2, 5).iterable().contains(5));
  // The first two keys are equal and collapse into one, which needs the hash and the equality to
  // go by value; the third differs in its last bound.
  std::unordered_set<RangePairKey> keys{{{0, 2}, {1, 3}}, {{0, 2}, {1, 3}}, {{0, 2}, {1, 4}}};
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(Range(0, 2).toString(), "Range: 0 -> 2");
}

TEST(RangeCompactList, AddMergesTouchingRangesAndKeepsInsertionOrder) {
  struct Case {
    Ranges start;
    Range added;
    Ranges expected;
  } cases[] = {
      {{{0, 1}}, {5, 6}, {{0, 1}, {5, 6}}},
      {{{5, 6}}, {0, 1}, {{5, 6}, {0, 1}}},  // not sorted
      {{{0, 2}, {5, 7}}, {1, 6}, {{0, 7}}},
      {{{0, 2}}, {2, 4}, {{0, 4}}},          // touching ranges fuse
      {{{0, 2}, {5, 7}}, {3, 3}, {{0, 2}, {5, 7}}},
      {{{0, 2}, {5, 7}, {9, 10}}, {6, 8}, {{0, 2}, {9, 10}, {5, 8}}},  // the merge goes last
      {{{1, 9}}, {2, 3}, {{1, 9}}},          // within an existing range
  };
  // One added range can join several: {1, 6} touches both {0, 2} and {5, 7} and leaves the single
  // {0, 7}. The empty {3, 3} lies between the entries, meets neither and adds nothing.
  for (const auto& c : cases) {
    RangeCompactList list(c.start);
    list.add(c.added);
    // Taken after the add, so a failure prints the resulting list and not the one it started from.
    SCOPED_TRACE(list.toString());
    EXPECT_EQ(list.ranges(), c.expected);
  }
}

TEST(RangeCompactList, IntersectionDropsEmptyPiecesAndLeavesTheListAlone) {
  RangeCompactList list(Ranges{{0, 3}, {5, 8}, {10, 12}});
  // {0, 3} is cut to {2, 3} and {5, 8} to {5, 6}; {10, 12} has nothing below 6 and leaves no empty
  // piece behind.
  EXPECT_EQ((list & Range(2, 6)).ranges(), (Ranges{{2, 3}, {5, 6}}));
  EXPECT_TRUE((list & Range(0, 0)).empty());
  // The intersection is a new list, so the three entries are still there.
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(RangeCompactList(Ranges{{0, 2}, {5, 6}}).toString(),
            "RangeList: [Range: 0 -> 2, Range: 5 -> 6]");
}

TEST(Range2D, FromPointsUsesTheCornersAsTheyStand) {
  // The points are sorted per coordinate: x 5 and 2 become 2 to 5, y 1 and 3 stay 1 to 3. The
  // larger corner is not pushed out by one, so it is the exclusive bound and {5, 2} and {2, 3}
  // fall outside.
  const auto r = Range2D::fromPoints({5, 1}, {2, 3});
  EXPECT_EQ(r.leftTop, (IntVector2{2, 1}));
  EXPECT_EQ(r.rightBottom, (IntVector2{5, 3}));
  EXPECT_EQ(r.size(), (IntVector2{3, 2}));
  EXPECT_TRUE(r.containsVector({2, 1}));
  EXPECT_TRUE(r.containsVector({4, 2}));
  EXPECT_FALSE(r.containsVector({5, 2}));
  EXPECT_FALSE(r.containsVector({2, 3}));
  EXPECT_EQ(r.leftBottom(), (IntVector2{2, 3}));
  EXPECT_EQ(r.rightTop(), (IntVector2{5, 1}));
  // The horizontal side comes first: x runs 1 to 4 and y 2 to 6.
  EXPECT_EQ(Range2D::fromSides({1, 4}, {2, 6}), (Range2D{{1, 2}, {4, 6}}));
  // No width is enough to be nil, whatever the height.
  EXPECT_TRUE((Range2D{{4, 0}, {4, 9}}).isNil());
  EXPECT_FALSE(r.isNil());
  EXPECT_EQ(r.toString(), "Range2D(leftTop: IntVector2(2, 1), rightBottom: IntVector2(5, 3))");
  EXPECT_EQ(toString(Corner::rightBottom), "Corner.rightBottom");
  EXPECT_EQ(toString(RangeEdge::leading), "RangeEdge.leading");
}

// Writes the items in visiting order as "item@x,y ", so one string comparison checks both content
// and order.
std::string visit(const MatrixMap<std::string>& m) {
  std::string out;
  m.forEach([&](const std::string& item, std::int64_t x, std::int64_t y) {
    out += item + "@" + std::to_string(x) + "," + std::to_string(y) + " ";
  });
  return out;
}

TEST(MatrixMap, KeepsInsertionOrderOfRowsAndItems) {
  MatrixMap<std::string> m;
  m.put("a", 3, 1);
  m.put("b", 1, 0);
  m.put("c", 0, 1);
  m.put("A", 3, 1);  // replaces in place
  // Row 1 comes first because it was filled first, and x 3 precedes x 0 within it for the same
  // reason. "A" takes over the slot of "a" instead of moving to the end.
  EXPECT_EQ(visit(m), "A@3,1 c@0,1 b@1,0 ");
  EXPECT_EQ(*m[(IntVector2{0, 1})], "c");
  EXPECT_EQ(m.elementAt(9, 9), nullptr);

  std::string window;
  // Here the order of the given lists counts, not that of insertion: row 5 does not exist, row 1
  // gives x 0 then x 3, and row 0 holds only x 1, which is not asked for.
  m.forEachExistingItemOn(std::vector<std::int64_t>{0, 3, 7}, std::vector<std::int64_t>{5, 1, 0},
                          [&](const std::string& item, std::int64_t, std::int64_t) { window += item; });
  EXPECT_EQ(window, "cA");
  EXPECT_EQ(m.toString([](const std::string& s) { return s; }),
            "MatrixMap:      row 1: {3: A, 0: c}\n            row 0: {1: b}\n      ");
}

TEST(MatrixMap, RemoveDropsEmptyRowsButRemoveWhereKeepsThem) {
  MatrixMap<int> m;
  m.put(1, 2, 3);
  EXPECT_EQ(m.remove(2, 3), 1);
  EXPECT_TRUE(m.isEmpty());
  EXPECT_EQ(m.remove(2, 3), std::nullopt);

  m.put(1, 2, 3);
  m.removeWhere([](std::int64_t, std::int64_t, int item) { return item == 1; });
  // The row outlives its last item, and a map with a row left is not empty even though forEach
  // finds nothing to visit.
  EXPECT_FALSE(m.isEmpty());
  int visited = 0;
  m.forEach([&](int, std::int64_t, std::int64_t) { ++visited; });
  EXPECT_EQ(visited, 0);
}

}  // namespace
}  // namespace tandrel::data_grid
