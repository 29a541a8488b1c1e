// The counters' roll-and-rest state machine and wheel geometry.

#include "conversation/status/status_counter_state.h"

#include <algorithm>
#include <cmath>

namespace tandrel::chat {

namespace {

// The result is set against Timestamp micros, so Duration must count in microseconds.
std::int64_t durationMicros(async::Duration duration) { return duration.count(); }

}  // namespace

// Counts by dividing by ten: 999.7 truncates to 999 and has three digits, and -45 has two, the
// sign not counted.
int statusCounterDigitCount(double value) {
  double magnitude = std::trunc(std::fabs(value));
  int digits = 1;
  while (magnitude >= 10) {
    magnitude = std::floor(magnitude / 10);
    ++digits;
  }
  return digits;
}

// Position 0 is the leftmost wheel. For 8 to 12, halfway, position 1 of 2: the divisor is 1, s is
// 8, d is 4 and e is 12, so the strip runs from slot -2 to 22 and the shift is 8 + 2 + 2 = 12.
// That shows slot 10, the digit 0 of the value 10.
StatusCounterWheel statusCounterWheel(double start, double end, double progress, int position, int count) {
  const int place = count - position - 1;
  const double divisor = std::pow(10.0, place);
  const double a = std::floor(start / divisor);
  const double b = std::floor(end / divisor);
  // Brings negative values into 0 to 9 as well: -3 becomes 7.
  const int s = int(std::fmod(std::fmod(a, 10) + 10, 10));
  // Distances beyond a few thousand slots cannot be seen at once anyway.
  const int d = int(std::clamp(b - a, -1e6, 1e6));
  const int e = s + d;
  StatusCounterWheel wheel;
  // Ten spare slots at either end keep digits above and below the visible cell throughout the
  // roll.
  wheel.firstSlot = std::min(s, e) - 10;
  wheel.lastSlot = std::max(s, e) + 10;
  wheel.shift = s + d * progress - wheel.firstSlot;
  return wheel;
}

StatusCounterState::StatusCounterState(StatusCounterKind kind, std::int64_t value, std::function<void()> onFrame)
    : onFrame_(std::move(onFrame)),
      displayValue_(kind == StatusCounterKind::bytes ? std::min<std::int64_t>(value, 100) : value),
      targetValue_(value),
      transitionStart_(double(displayValue_)),
      transitionEnd_(double(displayValue_)),
      restStartedAt_(Timestamp::fromMicros(async::now().micros() - durationMicros(kStatusCounterRest))) {
  // A bytes counter given 5,000 starts at 100 and rolls up from there. The rest was dated one full
  // rest back, so this roll starts at once and `onFrame` can run before the constructor returns.
  if (displayValue_ != targetValue_) scheduleTransition();
}

void StatusCounterState::setValue(std::int64_t value) {
  if (value == targetValue_) return;
  targetValue_ = value;
  scheduleTransition();
}

double StatusCounterState::progress() const {
  if (!rolling_) return 1;
  const double t = double(async::now().micros() - rollStartedAt_.micros()) / double(durationMicros(kStatusCounterRoll));
  return curve_.valueForProgress(std::clamp(t, 0.0, 1.0));
}

double StatusCounterState::currentAnimatedValue() const {
  if (!rolling_) return double(displayValue_);
  return transitionStart_ + (transitionEnd_ - transitionStart_) * progress();
}

int StatusCounterState::digitCount() const {
  if (!rolling_) return statusCounterDigitCount(double(displayValue_));
  return std::max(statusCounterDigitCount(transitionStart_), statusCounterDigitCount(transitionEnd_));
}

void StatusCounterState::scheduleTransition() {
  // A value that arrives during a roll only updates the target; finishTransition calls here again
  // to pick it up.
  if (displayValue_ == targetValue_ || rolling_) return;
  const auto rested = async::now().micros() - restStartedAt_.micros();
  if (rested >= durationMicros(kStatusCounterRest)) {
    startTransition();
    return;
  }
  // Waits out the remainder only: 200 ms into the rest, the timer runs 300 ms.
  restTimer_ = async::Timer::singleShot(async::Duration(durationMicros(kStatusCounterRest) - rested),
                                        [this] { startTransition(); });
}

void StatusCounterState::startTransition() {
  restTimer_.cancel();
  // The target may have returned to the shown value during the wait.
  if (displayValue_ == targetValue_) return;
  // Must be read before `displayValue_` changes, since at rest it returns that value.
  transitionStart_ = currentAnimatedValue();
  transitionEnd_ = double(targetValue_);
  displayValue_ = targetValue_;
  rolling_ = true;
  rollStartedAt_ = async::now();
  endTimer_ = async::Timer::singleShot(kStatusCounterRoll, [this] { finishTransition(); });
  frameTimer_ = async::Timer::periodic(kStatusCounterFrame, [this] {
    if (onFrame_) onFrame_();
  });
  if (onFrame_) onFrame_();
}

void StatusCounterState::finishTransition() {
  frameTimer_.cancel();
  rolling_ = false;
  transitionStart_ = transitionEnd_ = double(displayValue_);
  restStartedAt_ = async::now();
  if (onFrame_) onFrame_();
  // Comes last because it needs `rolling_` cleared and the new rest start: a waiting target then
  // gets a full rest before its roll.
  scheduleTransition();
}

}  // namespace tandrel::chat
