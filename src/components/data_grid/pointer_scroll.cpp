/*
 * Decides who gets a scroll turn: the table, the enclosing view, or nobody. `decide` only judges,
 * and `handlePointerSignal` acts on the verdict, moving a position only when the table claims the
 * turn.
 */
#include "components/data_grid/pointer_scroll.h"

#include <algorithm>
#include <cmath>

namespace tandrel::data_grid {

// Tests whether the position would really move. At 90 of at most 100, a delta of 30 clamps to 100
// and is usable; at 100 it is not.
bool PointerScrollHandler::isUsable(const VuduriScrollPosition& position, double delta) {
  if (!position.acceptsUserOffsets() || delta == 0 || std::isnan(delta)) return false;
  const double moved =
      std::clamp(position.pixels() + delta, position.minScrollExtent(), position.maxScrollExtent());
  return moved != position.pixels();
}

PointerScrollDecision PointerScrollHandler::decide(double dx, double dy,
                                                   const VuduriScrollPosition& horizontal,
                                                   const VuduriScrollPosition& vertical,
                                                   const EnclosingScrollCheck& enclosing) {
  if (dx == 0 && dy == 0) return {};
  // The larger component picks the axis; a tie goes to vertical.
  const Axis primary = std::fabs(dx) > std::fabs(dy) ? Axis::horizontal : Axis::vertical;
  auto deltaOn = [&](Axis axis) { return axis == Axis::horizontal ? dx : dy; };
  auto own = [&](Axis axis) -> const VuduriScrollPosition& {
    return axis == Axis::horizontal ? horizontal : vertical;
  };
  const double d = deltaOn(primary);
  if (isUsable(own(primary), d)) return {PointerScrollClaim::scrollTable, primary, d};
  if (enclosing) {
    // An empty answer counts the same as a no.
    if (auto usable = enclosing(primary, d); usable && *usable) {
      return {PointerScrollClaim::scrollEnclosing, primary, d};
    }
  }
  const Axis other = otherAxis(primary);
  // With dx 2 and dy 10, a table at its vertical end that could still move sideways claims the
  // turn without scrolling, hence the delta of 0.
  if (isUsable(own(other), deltaOn(other))) return {PointerScrollClaim::absorb, other, 0};
  return {};
}

// The full delta is passed on, not the clamped distance that `isUsable` computed.
PointerScrollDecision PointerScrollHandler::handlePointerSignal(double dx, double dy,
                                                                VuduriScrollPosition& horizontal,
                                                                VuduriScrollPosition& vertical,
                                                                const EnclosingScrollCheck& enclosing) {
  const auto decision = decide(dx, dy, horizontal, vertical, enclosing);
  if (decision.claim == PointerScrollClaim::scrollTable) {
    (decision.axis == Axis::horizontal ? horizontal : vertical).pointerScroll(decision.delta);
  }
  return decision;
}

}  // namespace tandrel::data_grid
