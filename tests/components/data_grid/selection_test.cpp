#include "components/data_grid/selection_controller.h"
#include "grid_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tandrel::data_grid {
namespace {

TEST(CellUserSelectionModel, AnchorCornerFollowsTheAnchorAndBothCellsComeBack) {
  struct Case {
    IntVector2 anchor, focus;
    Corner corner;
    Range2D rect;
  } cases[] = {
      {{3, 5}, {1, 2}, Corner::rightBottom, {{1, 2}, {4, 6}}},
      {{2, 2}, {2, 2}, Corner::leftTop, {{2, 2}, {3, 3}}},
      {{0, 0}, {2, 2}, Corner::leftTop, {{0, 0}, {3, 3}}},
      {{0, 2}, {2, 0}, Corner::leftBottom, {{0, 0}, {3, 3}}},
      {{2, 0}, {0, 2}, Corner::rightTop, {{0, 0}, {3, 3}}},
      {{2, 5}, {2, 1}, Corner::rightBottom, {{2, 1}, {3, 6}}},  // straight below the focus
      {{5, 2}, {1, 2}, Corner::rightBottom, {{1, 2}, {6, 3}}},  // straight right of it
  };
  for (const auto& c : cases) {
    const auto s = CellUserSelectionModel::fromAnchorFocus(c.anchor, c.focus);
    SCOPED_TRACE(c.anchor.toString() + " -> " + c.focus.toString());
    EXPECT_EQ(s->anchorCorner(), c.corner);
    EXPECT_EQ(s->rect(), c.rect);
    EXPECT_EQ(s->anchor(), c.anchor);
    EXPECT_EQ(s->focus(), c.focus);
  }
  EXPECT_TRUE(CellUserSelectionModel::fromAnchorFocus({2, 2}, {2, 2})->isSingle());
  EXPECT_EQ(CellUserSelectionModel::fromAnchorFocus({2, 2}, {2, 2})->id().size(), 36u);
}

TEST(Selection, BoundKeepsEverySelectionInsideTheRange) {
  const Range2D table{{0, 0}, {10, 10}};
  const auto header = HeaderUserSelectionModel::fromAnchorFocus(7, Axis::vertical, 4);
  EXPECT_EQ(header->range(), Range(4, 8));
  EXPECT_EQ(header->anchorEdge(), RangeEdge::trailing);
  EXPECT_EQ(header->anchor(), 7);
  EXPECT_EQ(header->focus(), 4);
  EXPECT_EQ(header->anchorCoordinate(), (IntVector2{0, 7}));
  EXPECT_EQ(header->focusCoordinate(), (IntVector2{0, 4}));

  struct Case {
    UserSelectionPtr selection;
    Range2D range;
    Range2D expected;
  } cases[] = {
      {CellUserSelectionModel::fromAnchorFocus({2, 2}, {2, 2}), table, {{2, 2}, {3, 3}}},
      {header, {{0, 0}, {5, 10}}, {{0, 4}, {5, 8}}},
      {HeaderUserSelectionModel::fromAnchorFocus(1, Axis::horizontal, 3), table, {{1, 0}, {4, 10}}},
      {TableUserSelectionModel::fromSelectionModel(*header), table, table},
      {CellUserSelectionModel::fromAnchorFocus({8, 8}, {40, 90}), table, {{8, 8}, {10, 10}}},
      {CellUserSelectionModel::fromAnchorFocus({-5, -5}, {-2, -1}), table, {{0, 0}, {0, 0}}},
      {HeaderUserSelectionModel::fromAnchorFocus(30, Axis::vertical, 50), table, {{0, 10}, {10, 10}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.selection->bound(c.range), c.expected);
}

TEST(Selection, EqualityNeedsTheSameKindIdAndShape) {
  const auto a = CellUserSelectionModel::fromAnchorFocus({1, 1}, {3, 3});
  EXPECT_TRUE(a->equals(*a->copyWith({1, 1}, {3, 3})));
  EXPECT_FALSE(a->equals(*a->copyWith({3, 3}, {1, 1})));  // another anchor corner
  EXPECT_FALSE(a->equals(*CellUserSelectionModel::fromAnchorFocus({1, 1}, {3, 3})));  // another id
  EXPECT_FALSE(a->equals(*TableUserSelectionModel::fromSelectionModel(*a)));
  const auto h = HeaderUserSelectionModel::fromAnchorFocus(2, Axis::horizontal, 5);
  EXPECT_TRUE(h->equals(*h->copyWith(2, 5)));
  EXPECT_FALSE(h->equals(*HeaderUserSelectionModel::fromSelectionModel(*h, 2, Axis::vertical, 5)));
}

using Op = std::function<UserSelectionState(const UserSelectionState&)>;

TEST(UserSelectionState, OperationsReshapeKeepIdsAndMakeSelectionsVisible) {
  const auto initial = UserSelectionState::initial();
  EXPECT_FALSE(initial.selectionsVisible());
  EXPECT_TRUE(initial.visibleSelections().empty());
  EXPECT_EQ(initial.activeCellCoordinate(), (IntVector2{0, 0}));
  const std::string firstId = initial.primarySelection().id();

  struct Case {
    const char* name;
    Op op;
    std::size_t count;
    UserSelectionModel::Kind lastKind;
    bool keepsFirstId;
    IntVector2 active;
  } cases[] = {
      {"reset to cell", [](auto& s) { return s.resetSelectionsToACellSelection({4, 2}, {6, 3}); }, 1,
       UserSelectionModel::Kind::cell, true, {4, 2}},
      {"reset to header",
       [](auto& s) { return s.resetSelectionsToHeaderSelection(3, Axis::horizontal, 1); }, 1,
       UserSelectionModel::Kind::header, true, {3, 0}},
      {"reset to table", [](auto& s) { return s.resetSelectionsToTableSelection(); }, 1,
       UserSelectionModel::Kind::table, true, {0, 0}},
      {"add",
       [](auto& s) { return s.addSelection(CellUserSelectionModel::fromAnchorFocus({5, 5}, {5, 5})); },
       2, UserSelectionModel::Kind::cell, false, {5, 5}},
      {"extend last", [](auto& s) { return s.updateLastSelectionToCellSelection({2, 3}); }, 1,
       UserSelectionModel::Kind::cell, true, {0, 0}},
      {"last to rows", [](auto& s) { return s.updateLastSelectionToHeaderSelection(Axis::vertical, 9); },
       1, UserSelectionModel::Kind::header, true, {0, 0}},
      {"move active", [](auto& s) { return s.moveActiveCell([](IntVector2 c) { return c + IntVector2{1, 2}; }); },
       1, UserSelectionModel::Kind::cell, true, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto next = c.op(initial);
    EXPECT_TRUE(next.selectionsVisible());
    EXPECT_EQ(next.selections().size(), c.count);
    EXPECT_EQ(next.primarySelectionIndex(), std::int64_t(c.count) - 1);
    EXPECT_EQ(next.primarySelection().kind(), c.lastKind);
    EXPECT_EQ(next.primarySelection().id() == firstId, c.keepsFirstId);
    EXPECT_EQ(next.activeCellCoordinate(), c.active);
    EXPECT_EQ(initial.selections().size(), 1u);  // the receiver is unchanged
  }
}

TEST(UserSelectionState, ExtendingKeepsTheAnchorAcrossKinds) {
  const auto s = UserSelectionState::initial()
                     .resetSelectionsToACellSelection({3, 5}, {3, 5})
                     .updateLastSelectionToHeaderSelection(Axis::vertical, 9);
  const auto& rows = static_cast<const HeaderUserSelectionModel&>(s.primarySelection());
  EXPECT_EQ(rows.range(), Range(5, 10));
  EXPECT_EQ(rows.anchor(), 5);
  const auto back = s.updateLastSelectionToCellSelection({1, 7});
  EXPECT_EQ(back.primarySelection().anchorCoordinate(), (IntVector2{0, 5}));
  EXPECT_EQ(back.primarySelection().id(), s.primarySelection().id());

  const auto three = s.addSelection(CellUserSelectionModel::fromAnchorFocus({1, 1}, {1, 1}))
                         .addSelection(CellUserSelectionModel::fromAnchorFocus({2, 2}, {2, 2}));
  const auto secondary = three.secondarySelections();
  ASSERT_EQ(secondary.size(), 2u);
  EXPECT_EQ(secondary[0]->id(), s.primarySelection().id());
  EXPECT_EQ(three.activeCellCoordinate(), (IntVector2{2, 2}));

  // Replacing keeps visibility; an empty list keeps the selections.
  EXPECT_FALSE(UserSelectionState::initial().replaceSelections(three.selections()).selectionsVisible());
  EXPECT_EQ(three.replaceSelections({}), three);
}

TEST(VuduriSelectionController, AnEqualStateNotifiesNobody) {
  VuduriSelectionController selection;
  int notified = 0;
  auto sub = selection.addListener([&] { ++notified; });
  selection.updateUserSelections([](const UserSelectionState& s) { return s; });
  selection.updateUserSelections([](const UserSelectionState& s) {
    return s.replaceSelections(s.selections());  // clamping that changed nothing
  });
  EXPECT_EQ(notified, 0);
  selection.updateUserSelections(
      [](const UserSelectionState& s) { return s.resetSelectionsToACellSelection({1, 1}, {1, 1}); });
  selection.updateUserSelections(
      [](const UserSelectionState& s) { return s.resetSelectionsToACellSelection({1, 1}, {1, 1}); });
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(selection.dataSelections().empty());
  selection.dispose();
  selection.updateUserSelections(
      [](const UserSelectionState& s) { return s.resetSelectionsToACellSelection({2, 2}, {2, 2}); });
  EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace tandrel::data_grid
