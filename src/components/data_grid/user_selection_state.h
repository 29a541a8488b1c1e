#pragma once

// The user's selections, in the order they were made; the last one is the
// primary selection and its anchor is the active cell. Every operation
// returns a new state. The initial state holds one invisible cell at (0, 0);
// any operation a user action causes makes the selections visible.

#include "components/data_grid/selection.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tandrel::data_grid {

class UserSelectionState final {
public:
  [[nodiscard]] static UserSelectionState initial();

  [[nodiscard]] const std::vector<UserSelectionPtr>& selections() const { return selections_; }
  [[nodiscard]] bool selectionsVisible() const { return visible_; }
  [[nodiscard]] std::int64_t primarySelectionIndex() const {
    return std::int64_t(selections_.size()) - 1;
  }
  [[nodiscard]] const UserSelectionModel& primarySelection() const { return *selections_.back(); }
  [[nodiscard]] const UserSelectionPtr& primarySelectionPtr() const { return selections_.back(); }
  [[nodiscard]] IntVector2 activeCellCoordinate() const {
    return primarySelection().anchorCoordinate();
  }
  // All but the primary, in the order they were made.
  [[nodiscard]] std::vector<UserSelectionPtr> secondarySelections() const;
  // The selections when visible, else none.
  [[nodiscard]] std::vector<UserSelectionPtr> visibleSelections() const;

  [[nodiscard]] UserSelectionState addSelection(UserSelectionPtr model) const;
  // Null entries are dropped; an empty list leaves the selections as they
  // are, since a state always holds one.
  [[nodiscard]] UserSelectionState replaceSelections(std::vector<UserSelectionPtr> list) const;
  // One selection that keeps the primary's id.
  [[nodiscard]] UserSelectionState resetSelectionsToACellSelection(IntVector2 anchor,
                                                                   IntVector2 focus) const;
  [[nodiscard]] UserSelectionState resetSelectionsToHeaderSelection(std::int64_t anchor, Axis axis,
                                                                    std::int64_t focus) const;
  [[nodiscard]] UserSelectionState resetSelectionsToTableSelection() const;
  // The last selection reshaped, keeping its id and its anchor.
  [[nodiscard]] UserSelectionState updateLastSelectionToCellSelection(IntVector2 focus) const;
  [[nodiscard]] UserSelectionState updateLastSelectionToHeaderSelection(Axis axis,
                                                                        std::int64_t focus) const;
  // One cell selection at transform(active cell), keeping the primary's id;
  // callers bring its focus into view.
  [[nodiscard]] UserSelectionState moveActiveCell(
      const std::function<IntVector2(IntVector2)>& transform) const;

  [[nodiscard]] bool operator==(const UserSelectionState& other) const;

private:
  UserSelectionState(std::vector<UserSelectionPtr> selections, bool visible)
      : selections_(std::move(selections)), visible_(visible) {}
  [[nodiscard]] UserSelectionState withLast(UserSelectionPtr last) const;

  std::vector<UserSelectionPtr> selections_;
  bool visible_ = false;
};

}  // namespace tandrel::data_grid
