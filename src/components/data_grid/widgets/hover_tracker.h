#pragma once

// The cell under the mouse, updated at most once per 35 ms on the current
// clock: a hover opens a window and, when it closes, the cell under the
// position that opened it becomes the hovered key; hovers inside the window
// are dropped. Leaving clears the key at once.

#include "async/clock.h"
#include "components/data_grid/int_vector2.h"
#include "components/data_grid/widgets/keyed_notifier.h"

#include <QPointF>

#include <functional>

namespace tandrel::data_grid {

class MouseHoverTracker final {
public:
  static constexpr async::Duration kThrottle = std::chrono::milliseconds(35);

  // Maps a position to the cell under it.
  using CellAt = std::function<IntVector2(QPointF position)>;

  explicit MouseHoverTracker(CellAt cellAt) : cellAt_(std::move(cellAt)) {}

  void hover(QPointF position);
  void leave();

  [[nodiscard]] KeyedNotifier<IntVector2>& notifier() { return notifier_; }
  [[nodiscard]] const std::optional<IntVector2>& hoveredCell() const { return notifier_.value(); }
  [[nodiscard]] bool isThrottling() const { return pending_.isActive(); }

private:
  CellAt cellAt_;
  KeyedNotifier<IntVector2> notifier_;
  async::Timer pending_;
};

}  // namespace tandrel::data_grid
