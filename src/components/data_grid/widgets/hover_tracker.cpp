/*
 * Feeds the hovered cell to the notifier through one timer, which leaving must cancel so that no
 * late callback sets a key again.
 */
#include "components/data_grid/widgets/hover_tracker.h"

#include "async/uncaught.h"

namespace tandrel::data_grid {

void MouseHoverTracker::hover(QPointF position) {
  if (pending_.isActive()) return;
  pending_ = async::Timer::singleShot(kThrottle, [this, position] {
    async::runGuarded([&] { notifier_.setKey(cellAt_(position)); }, "grid hover");
  });
}

void MouseHoverTracker::leave() {
  pending_.cancel();
  notifier_.setKey(std::nullopt);
}

}  // namespace tandrel::data_grid
