/*
 * Builds each new selection state by copying or replacing the list of selection pointers, leaving
 * the state it was called on unchanged. The reset methods collapse the list to one selection
 * derived from the primary, while the update methods go through withLast to swap only the final
 * entry. The list must never be empty, because the primary selection and the active cell are read
 * from its back without a check.
 */
#include "components/data_grid/user_selection_state.h"

#include <algorithm>

namespace tandrel::data_grid {

UserSelectionState UserSelectionState::initial() {
  return {{CellUserSelectionModel::fromAnchorFocus({0, 0}, {0, 0})}, false};
}

std::vector<UserSelectionPtr> UserSelectionState::secondarySelections() const {
  // With a single selection the two iterators meet and the result is empty. An empty list would
  // make end() - 1 invalid.
  return {selections_.begin(), selections_.end() - 1};
}

std::vector<UserSelectionPtr> UserSelectionState::visibleSelections() const {
  return visible_ ? selections_ : std::vector<UserSelectionPtr>{};
}

UserSelectionState UserSelectionState::addSelection(UserSelectionPtr model) const {
  // A null model adds nothing, yet the selections still become visible.
  if (!model) return {selections_, true};
  auto list = selections_;
  list.push_back(std::move(model));
  return {std::move(list), true};
}

UserSelectionState UserSelectionState::replaceSelections(std::vector<UserSelectionPtr> list) const {
  std::erase(list, nullptr);
  if (list.empty()) return *this;
  // Visibility carries over here, whereas the add, reset and update operations force it to true.
  return {std::move(list), visible_};
}

UserSelectionState UserSelectionState::resetSelectionsToACellSelection(IntVector2 anchor,
                                                                       IntVector2 focus) const {
  return {{CellUserSelectionModel::fromSelectionModel(primarySelection(), anchor, focus)}, true};
}

UserSelectionState UserSelectionState::resetSelectionsToHeaderSelection(std::int64_t anchor, Axis axis,
                                                                        std::int64_t focus) const {
  return {{HeaderUserSelectionModel::fromSelectionModel(primarySelection(), anchor, axis, focus)},
          true};
}

UserSelectionState UserSelectionState::resetSelectionsToTableSelection() const {
  return {{TableUserSelectionModel::fromSelectionModel(primarySelection())}, true};
}

UserSelectionState UserSelectionState::withLast(UserSelectionPtr last) const {
  auto list = selections_;
  // Only the pointer in the copied list is replaced. The selection it pointed to is not modified,
  // so older states that share it keep their contents.
  list.back() = std::move(last);
  return {std::move(list), true};
}

UserSelectionState UserSelectionState::updateLastSelectionToCellSelection(IntVector2 focus) const {
  const auto& last = *selections_.back();
  return withLast(CellUserSelectionModel::fromSelectionModel(last, last.anchorCoordinate(), focus));
}

UserSelectionState UserSelectionState::updateLastSelectionToHeaderSelection(Axis axis,
                                                                            std::int64_t focus) const {
  const auto& last = *selections_.back();
  const auto anchor = last.anchorCoordinate();
  // The anchor cell supplies the header index of the chosen axis: with anchor (3, 7), a vertical
  // update to focus 9 runs from row 7 to row 9, a horizontal one starts at column 3.
  return withLast(HeaderUserSelectionModel::fromSelectionModel(
      last, axis == Axis::horizontal ? anchor.x : anchor.y, axis, focus));
}

UserSelectionState UserSelectionState::moveActiveCell(
    const std::function<IntVector2(IntVector2)>& transform) const {
  const auto cell = transform(activeCellCoordinate());
  return resetSelectionsToACellSelection(cell, cell);
}

bool UserSelectionState::operator==(const UserSelectionState& other) const {
  return visible_ == other.visible_ &&
         std::equal(selections_.begin(), selections_.end(), other.selections_.begin(),
                    other.selections_.end(),
                    [](const UserSelectionPtr& a, const UserSelectionPtr& b) {
                      // Shared pointers settle the comparison cheaply, and only distinct objects
                      // are compared by content. Lists of different length are unequal, and order
                      // matters.
                      return a == b || a->equals(*b);
                    });
}

}  // namespace tandrel::data_grid
