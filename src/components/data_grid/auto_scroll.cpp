/*
 * Drives scrolling from a periodic timer: each tick turns elapsed time and the controller's
 * current speed into an offset, up to a total limit. The activity must be owned by a shared
 * pointer before `start`, or the timer's weak reference is empty and its ticks do nothing.
 */
#include "components/data_grid/auto_scroll.h"

#include "components/data_grid/animation_timing.h"

#include <algorithm>
#include <cmath>

namespace tandrel::data_grid {

double AutoScrollController::velocity() const {
  return std::min(std::pow(3.0, value_ / 26.0) - 1.0, 3.0);
}

AutoScrollActivity::AutoScrollActivity(VuduriScrollPosition& position,
                                       std::shared_ptr<AutoScrollController> controller,
                                       bool forward, double maxToScroll)
    : position_(position), controller_(std::move(controller)), forward_(forward),
      maxToScroll_(maxToScroll) {}

void AutoScrollActivity::start() {
  lastTick_ = async::now();
  std::weak_ptr<ScrollActivity> weak = weak_from_this();
  ticker_ = async::Timer::periodic(kFrameInterval, [weak] {
    auto self = weak.lock();
    if (!self) return;
    auto& activity = static_cast<AutoScrollActivity&>(*self);
    const auto now = async::now();
    const double elapsed = millisBetween(activity.lastTick_, now);
    activity.lastTick_ = now;
    activity.tick(elapsed);
  });
}

void AutoScrollActivity::tick(double elapsedMillis) {
  if (scrolled_ >= maxToScroll_) {
    position_.goIdle();  // disposes this activity; nothing below runs
    return;
  }
  double delta = elapsedMillis * controller_->velocity();
  // Trims the last step to land on the limit: at speed 2 a 16 ms tick gives 32 pixels, but with 90
  // of 100 scrolled only 10 remain. The next tick then goes idle.
  if (scrolled_ + delta > maxToScroll_) delta = maxToScroll_ - scrolled_;
  scrolled_ += delta;
  if (forward_) delta = -delta;
  if (delta != 0) position_.applyUserOffset(delta);
}

void AutoScrollActivity::dispose() {
  ticker_.cancel();
  scrolled_ = 0;
  scrolling_ = false;
}

}  // namespace tandrel::data_grid
