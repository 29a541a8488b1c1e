/*
 * Keeps one axis's offset within its limits while activities take turns driving it. Jumps, pointer
 * scrolls and animations replace the current activity through beginActivity, which disposes the
 * old one, and then move the offset through setPixels, which clamps and notifies. An animation is
 * an activity with two timers: one sets the offset frame by frame, the other lands on the target
 * and goes idle.
 */
#include "components/data_grid/scroll_position.h"

#include "components/data_grid/animation_timing.h"

#include <algorithm>
#include <cmath>

namespace tandrel::data_grid {

namespace {

// Moves the position from one offset to another along a curve, a frame at a
// time, landing exactly on the target when the duration is over.
class DrivenScrollActivity final : public ScrollActivity {
public:
  DrivenScrollActivity(VuduriScrollPosition& position, double from, double to,
                       async::Duration duration, const QEasingCurve& curve)
      : position_(position), from_(from), to_(to), duration_(duration), curve_(curve),
        start_(async::now()) {}

  void start() {
    // Weak, so the timers the activity owns do not keep it alive. The locked pointer holds it
    // through finish, where goIdle drops the position's reference. The activity must be owned by a
    // shared_ptr.
    std::weak_ptr<ScrollActivity> weak = weak_from_this();
    frames_ = async::Timer::periodic(kFrameInterval, [weak] {
      if (auto self = weak.lock()) static_cast<DrivenScrollActivity&>(*self).frame();
    });
    end_ = async::Timer::singleShot(duration_, [weak] {
      if (auto self = weak.lock()) static_cast<DrivenScrollActivity&>(*self).finish();
    });
  }

  [[nodiscard]] async::Future<void> done() const { return done_.future(); }
  [[nodiscard]] bool isScrolling() const override { return true; }

  void dispose() override {
    frames_.cancel();
    end_.cancel();
    // Reached on a normal end and on replacement alike, so the future completes either way.
    done_.tryComplete();
  }

private:
  void frame() {
    // The duration counts microseconds: 50 ms is 50000, divided down to 50, so 25 ms after
    // construction t is 0.5.
    const double t = std::clamp(millisBetween(start_, async::now()) /
                                    (double(duration_.count()) / 1000.0),
                                0.0, 1.0);
    position_.setPixels(from_ + (to_ - from_) * curve_.valueForProgress(t));
  }
  void finish() {
    position_.setPixels(to_);
    position_.goIdle();  // disposes this activity, which completes it
  }

  VuduriScrollPosition& position_;
  double from_;
  double to_;
  async::Duration duration_;
  QEasingCurve curve_;
  Timestamp start_;
  async::Timer frames_;
  async::Timer end_;
  async::Completer<void> done_;
};

}  // namespace

VuduriScrollPosition::~VuduriScrollPosition() {
  // Lets a running animation cancel its timers, whose callbacks use this position.
  if (activity_) activity_->dispose();
}

bool VuduriScrollPosition::acceptsUserOffsets() const {
  return userScrollable_ && (pixels_ != 0 || maxScrollExtent_ != 0);
}

void VuduriScrollPosition::setPixels(double pixels) {
  // NaN would pass through the clamp, differ from every offset and be stored.
  if (std::isnan(pixels)) return;
  const double clamped = std::clamp(pixels, 0.0, maxScrollExtent_);
  if (clamped == pixels_) return;
  pixels_ = clamped;
  emitter_.notifyListeners();
}

void VuduriScrollPosition::applyContentDimensions(double viewportDimension, double contentExtent) {
  // A content extent of 1000 in a viewport of 600 gives 400; an infinite or NaN difference gives
  // 0.
  const double max = std::isfinite(contentExtent - viewportDimension)
                         ? std::max(0.0, contentExtent - viewportDimension)
                         : 0.0;
  const double clamped = std::clamp(pixels_, 0.0, max);
  if (max == maxScrollExtent_ && viewportDimension == viewportDimension_ && clamped == pixels_) {
    return;
  }
  maxScrollExtent_ = max;
  viewportDimension_ = viewportDimension;
  pixels_ = clamped;
  emitter_.notifyListeners();
}

void VuduriScrollPosition::jumpTo(double pixels) {
  goIdle();
  setPixels(pixels);
}

async::Future<void> VuduriScrollPosition::animateTo(double pixels, async::Duration duration,
                                                    const QEasingCurve& curve) {
  // There is nothing to animate, but jumpTo still ends the activity in progress.
  if (duration.count() <= 0 || std::clamp(pixels, 0.0, maxScrollExtent_) == pixels_) {
    jumpTo(pixels);
    return async::readyFuture();
  }
  auto activity = std::make_shared<DrivenScrollActivity>(*this, pixels_, pixels, duration, curve);
  auto done = activity->done();
  beginActivity(activity);
  activity->start();
  return done;
}

void VuduriScrollPosition::applyUserOffset(double delta) {
  if (delta == 0 || std::isnan(delta)) return;
  direction_ = delta > 0 ? UserScrollDirection::towardStart : UserScrollDirection::towardEnd;
  setPixels(pixels_ - delta);
}

void VuduriScrollPosition::pointerScroll(double delta) {
  if (delta == 0 || std::isnan(delta)) return;
  // Ends a running animation first, as its next frame would overwrite the scrolled offset.
  goIdle();
  setPixels(pixels_ + delta);
}

void VuduriScrollPosition::beginActivity(std::shared_ptr<ScrollActivity> activity) {
  // Swapped in before the old one is disposed, so code run by that disposal already sees the new
  // activity.
  auto previous = std::exchange(activity_, std::move(activity));
  if (previous) previous->dispose();
  direction_ = UserScrollDirection::idle;
}

void VuduriScrollPosition::goIdle() { beginActivity(nullptr); }

}  // namespace tandrel::data_grid
