#pragma once

// The table's extent along one axis as its scroll view sees it, animated
// towards the extent the headers give: 50 ms with ease-out when the table
// grows or shrinks by at most 240 pixels, 150 ms when it shrinks more, and a
// jump when the previous change came less than 50 ms before, so that bursts
// (rows streaming in, a resize drag) do not animate. The first target shows
// at once.

#include "async/clock.h"
#include "core/change_emitter.h"
#include "core/subscription.h"
#include "core/timestamp.h"

namespace tandrel::data_grid {

class TableSizeAnimation final {
public:
  static constexpr double kLargeShrink = 240;
  static constexpr async::Duration kStep = std::chrono::milliseconds(50);

  explicit TableSizeAnimation(double target) : begin_(target), end_(target) {}
  TableSizeAnimation(const TableSizeAnimation&) = delete;
  TableSizeAnimation& operator=(const TableSizeAnimation&) = delete;

  // The animated extent now (on the current clock).
  [[nodiscard]] double value() const;
  [[nodiscard]] double target() const { return end_; }
  // The duration of the running (or last) change.
  [[nodiscard]] async::Duration duration() const { return duration_; }
  [[nodiscard]] bool isAnimating() const { return finish_.isActive(); }

  // Heads for a new target from the current value; an unchanged target
  // changes nothing.
  void setTarget(double target);

  // Notified at every frame of an animation, at its end and on a jump.
  [[nodiscard]] Subscription addListener(ChangeEmitter::Listener listener) {
    return emitter_.addListener(std::move(listener));
  }

private:
  double begin_;
  double end_;
  Timestamp start_;
  async::Duration duration_{0};
  async::Timer debounce_;
  async::Timer frames_;
  async::Timer finish_;
  ChangeEmitter emitter_;
};

}  // namespace tandrel::data_grid
