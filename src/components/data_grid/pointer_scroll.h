#pragma once

// Who takes a wheel or trackpad scroll over the table. The primary axis is
// the one the delta mostly points along (vertical on a tie). The table takes
// the event when its own position on that axis can move; otherwise the
// nearest enclosing scroll view on that axis gets it when it can move;
// otherwise the event is swallowed when the table could still move on the
// other axis, so nothing outside scrolls by surprise; otherwise nobody
// claims it.
//
// Deltas point towards larger offsets when positive (down, right). A widget
// hosting the table applies the decision: it lets an event it does not
// claim, or one for the enclosing view, go on to its parent.

#include "components/data_grid/axis.h"
#include "components/data_grid/scroll_position.h"

#include <functional>
#include <optional>

namespace tandrel::data_grid {

enum class PointerScrollClaim {
  unclaimed,        // nobody here takes it
  scrollTable,      // the table's own position on `axis` moves by `delta`
  scrollEnclosing,  // the enclosing scroll view on `axis` moves by `delta`
  absorb,           // taken, nothing moves
};

struct PointerScrollDecision final {
  PointerScrollClaim claim = PointerScrollClaim::unclaimed;
  Axis axis = Axis::vertical;
  double delta = 0;
  bool operator==(const PointerScrollDecision&) const = default;
};

// Whether the nearest enclosing scroll view on `axis` (not the table's own)
// would move by `delta`; none when there is no such view.
using EnclosingScrollCheck = std::function<std::optional<bool>(Axis axis, double delta)>;

class PointerScrollHandler final {
public:
  // The position accepts user offsets, delta is not 0 and moving by it
  // changes the clamped offset.
  [[nodiscard]] static bool isUsable(const VuduriScrollPosition& position, double delta);

  [[nodiscard]] static PointerScrollDecision decide(double dx, double dy,
                                                    const VuduriScrollPosition& horizontal,
                                                    const VuduriScrollPosition& vertical,
                                                    const EnclosingScrollCheck& enclosing);

  // Decides and scrolls the table's position when the table takes it.
  static PointerScrollDecision handlePointerSignal(double dx, double dy,
                                                   VuduriScrollPosition& horizontal,
                                                   VuduriScrollPosition& vertical,
                                                   const EnclosingScrollCheck& enclosing);
};

}  // namespace tandrel::data_grid
