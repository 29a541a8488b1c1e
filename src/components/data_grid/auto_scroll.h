#pragma once

// Auto-scroll: the steady scrolling while a drag selection is held past the
// edge of the visible area. Its speed follows how deep the pointer is in the
// zone; it advances by the time elapsed on the current clock, so its speed
// does not depend on how often frames come.

#include "async/clock.h"
#include "components/data_grid/scroll_position.h"
#include "core/timestamp.h"

#include <memory>

namespace tandrel::data_grid {

class AutoScrollController final {
public:
  explicit AutoScrollController(double value) : value_(value) {}

  // How deep the pointer is in the zone, in logical pixels.
  [[nodiscard]] double value() const { return value_; }
  void setValue(double value) { value_ = value; }
  // Pixels per millisecond: min(3^(value / 26) - 1, 3); 0 at the zone's
  // edge, 2 at 26 pixels deep, 3 from about 32.8 pixels on.
  [[nodiscard]] double velocity() const;

private:
  double value_;
};

class AutoScrollActivity final : public ScrollActivity {
public:
  // `forward` scrolls towards larger offsets. It stops (sending the position
  // idle) once it has scrolled `maxToScroll` in total.
  AutoScrollActivity(VuduriScrollPosition& position, std::shared_ptr<AutoScrollController> controller,
                     bool forward, double maxToScroll);

  // Starts the frame ticker; the first frame comes one interval later and
  // advances by the time since now.
  void start();
  // One tick, `elapsedMillis` after the previous one.
  void tick(double elapsedMillis);

  [[nodiscard]] bool isScrolling() const override { return scrolling_; }
  [[nodiscard]] double velocity() const override { return controller_->velocity(); }
  [[nodiscard]] double scrolled() const { return scrolled_; }
  [[nodiscard]] double maxToScroll() const { return maxToScroll_; }
  [[nodiscard]] bool isForward() const { return forward_; }
  void dispose() override;

private:
  VuduriScrollPosition& position_;
  std::shared_ptr<AutoScrollController> controller_;
  bool forward_;
  double maxToScroll_;
  double scrolled_ = 0;
  bool scrolling_ = true;
  Timestamp lastTick_;
  async::Timer ticker_;
};

}  // namespace tandrel::data_grid
