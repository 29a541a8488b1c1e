/*
 * Animates an extent by computing it from the clock whenever value() is asked, while the timers
 * merely tell listeners when to ask again. setTarget() picks the duration, restarts the timers and
 * notifies at once if the change is a jump.
 */
#include "components/data_grid/table_size_animation.h"

#include "components/data_grid/animation_timing.h"

#include <algorithm>

namespace tandrel::data_grid {

double TableSizeAnimation::value() const {
  if (!isAnimating()) return end_;
  const double t = std::clamp(millisBetween(start_, async::now()) /
                                  (double(duration_.count()) / 1000.0),
                              0.0, 1.0);
  return begin_ + (end_ - begin_) * easeOutCurve().valueForProgress(t);
}

void TableSizeAnimation::setTarget(double target) {
  if (target == end_) return;
  if (debounce_.isActive()) {
    duration_ = async::Duration(0);
  } else if (target - end_ >= -kLargeShrink) {
    duration_ = kStep;
  } else {
    duration_ = 3 * kStep;
  }
  debounce_.cancel();
  // The callback is empty because just the timer's active state matters; each new target restarts
  // the window.
  debounce_ = async::Timer::singleShot(kStep, [] {});
  begin_ = value();
  end_ = target;
  start_ = async::now();
  frames_.cancel();
  finish_.cancel();
  if (duration_.count() > 0) {
    frames_ = async::Timer::periodic(kFrameInterval, [this] { emitter_.notifyListeners(); });
    finish_ = async::Timer::singleShot(duration_, [this] {
      frames_.cancel();
      emitter_.notifyListeners();
    });
  } else {
    emitter_.notifyListeners();
  }
}

}  // namespace tandrel::data_grid
