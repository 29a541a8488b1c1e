#pragma once

// The only way code waits or reads the time. The process has one current
// clock: the system clock (QTimer), or a FakeClock that a test installs, whose
// virtual time moves only when the test advances it.

#include "async/future.h"
#include "core/subscription.h"
#include "core/timestamp.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace tandrel::async {

using Duration = std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

class Clock {
public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual Timestamp now() const = 0;
  // Calls `fn` once after `delay` (on the event loop); the Subscription
  // cancels it.
  [[nodiscard]] virtual Subscription schedule(Duration delay, std::function<void()> fn) = 0;
};

// The current clock.
[[nodiscard]] Clock& clock();
[[nodiscard]] inline Timestamp now() { return clock().now(); }

// Installs a clock for the lifetime of this object (tests).
class ScopedClock final {
public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

private:
  Clock* previous_;
};

// Completes after `delay`. The wait cannot be cancelled; code that must stop
// waiting binds its coroutine to a lifetime or uses a Timer.
[[nodiscard]] Future<void> delay(Duration delay);

// A single-shot or periodic timer owned by its holder: destroying it cancels.
class Timer final {
public:
  Timer() = default;
  [[nodiscard]] static Timer singleShot(Duration delay, std::function<void()> fn);
  [[nodiscard]] static Timer periodic(Duration interval, std::function<void()> fn);
  void cancel();
  [[nodiscard]] bool isActive() const;

  struct State;  // internal

private:
  std::shared_ptr<State> state_;
};

// Virtual time for tests. `advance` runs due timers in time order (same time:
// in scheduling order), draining microtasks after each, so chains of waits
// (0.5 s, 1 s, 2 s, …) run within one advance.
class FakeClock final : public Clock {
public:
  explicit FakeClock(Timestamp start = Timestamp::fromMillis(1'700'000'000'000));

  [[nodiscard]] Timestamp now() const override { return now_; }
  [[nodiscard]] Subscription schedule(Duration delay, std::function<void()> fn) override;

  void advance(Duration by);
  // Advances to the next pending timer and runs it; false when none.
  bool advanceToNext();
  [[nodiscard]] std::size_t pendingTimers() const { return timers_.size(); }
  // Time until the next timer, if any.
  [[nodiscard]] std::optional<Duration> nextDelay() const;

private:
  struct Key {
    std::int64_t at;
    std::uint64_t seq;
    auto operator<=>(const Key&) const = default;
  };
  Timestamp now_;
  std::uint64_t seq_ = 0;
  std::map<Key, std::function<void()>> timers_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::async
