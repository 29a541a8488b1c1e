#pragma once

// An RAII handle for anything that can be unsubscribed: a ChangeEmitter
// listener, a stream subscription, a timer. Destroying or resetting the handle
// cancels; `release()` lets the subscription live on unowned.

#include <functional>
#include <utility>

namespace tandrel {

class Subscription final {
public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  // Cancels now; later calls do nothing.
  void cancel() {
    if (auto c = std::exchange(cancel_, {})) c();
  }
  // Forgets the subscription without cancelling it.
  void release() { cancel_ = {}; }
  [[nodiscard]] bool isActive() const { return bool(cancel_); }

private:
  std::function<void()> cancel_;
};

}  // namespace tandrel
