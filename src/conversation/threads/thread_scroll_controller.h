#pragma once

// The scroll state of a thread's message list, which is reversed: its
// minimum extent shows the newest message. The feed's viewport attaches a
// ScrollPosition while it is shown; without one, scrolling requests do
// nothing.

#include "async/clock.h"
#include "core/subscription.h"

#include <memory>
#include <vector>

namespace tandrel::chat {

enum class ScrollCurve { linear, easeOut };

// What a viewport offers the controller.
class ScrollPosition {
public:
  virtual ~ScrollPosition() = default;
  [[nodiscard]] virtual double minScrollExtent() const = 0;
  [[nodiscard]] virtual double pixels() const = 0;
  virtual void jumpTo(double pixels) = 0;
  virtual void animateTo(double pixels, async::Duration duration, ScrollCurve curve) = 0;

protected:
  ScrollPosition() = default;
};

class ThreadScrollController final {
public:
  ThreadScrollController() = default;
  ThreadScrollController(const ThreadScrollController&) = delete;
  ThreadScrollController& operator=(const ThreadScrollController&) = delete;

  // The handle detaches the position; it may outlive the controller.
  [[nodiscard]] Subscription attach(ScrollPosition& position);
  [[nodiscard]] bool hasClients() const { return !state_->positions.empty(); }
  // The attached position (the first, should several be), or null.
  [[nodiscard]] ScrollPosition* position() const;
  // Detaches every position; later attaches are ignored.
  void dispose();

private:
  struct State {
    std::vector<ScrollPosition*> positions;
    bool disposed = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tandrel::chat
