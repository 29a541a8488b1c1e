#pragma once

// Ways to wait, all on the current clock: a future bounded by a time-out, a
// future's end whatever its outcome, and a condition that coroutines await
// instead of polling it.

#include "async/clock.h"
#include "async/future.h"
#include "core/errors.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tandrel::async {

// A wait that ran out of time.
class TimeoutError final : public Error {
public:
  explicit TimeoutError(const std::string& message) : Error(message) {}
  [[nodiscard]] const char* kind() const noexcept override { return "TimeoutError"; }
};

// `work`'s outcome, unless `timeout` passes first: then the failure made by
// `onTimeout` (a TimeoutError "timed out after N ms" when none is given).
// No time-out when `timeout` is none. The timer stops when `work` ends.
template <class T>
[[nodiscard]] Future<T> withTimeout(const Future<T>& work, std::optional<Duration> timeout,
                                    std::function<std::exception_ptr()> onTimeout = {}) {
  if (!timeout) return work;
  Completer<T> done;
  if (!onTimeout) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(*timeout).count();
    onTimeout = [millis] {
      return std::make_exception_ptr(TimeoutError("timed out after " + std::to_string(millis) + " ms"));
    };
  }
  auto timer = std::make_shared<Timer>(Timer::singleShot(*timeout, [done, onTimeout]() mutable {
    done.tryCompleteError(onTimeout());
  }));
  work.listen([done, timer](const Future<T>& outcome) mutable {
    timer->cancel();
    if (outcome.hasError()) {
      done.tryCompleteError(outcome.error());
    } else if constexpr (std::is_void_v<T>) {
      done.tryComplete();
    } else {
      done.tryComplete(outcome.get());
    }
  });
  return done.future();
}

// Completes when `future` does: with its failure, or null when it succeeded.
// Waiting on it never fails, and it marks `future` observed.
template <class T>
[[nodiscard]] Future<std::exception_ptr> settled(const Future<T>& future) {
  future.ignore();
  Completer<std::exception_ptr> done;
  future.listen([done](const Future<T>& outcome) mutable { done.tryComplete(outcome.error()); });
  return done.future();
}

// A condition to wait for: whoever changes what waiters look at calls
// `notify`, and each waiter checks again after its `wait` completes.
class Notifier final {
public:
  // Completes at the next `notify`.
  [[nodiscard]] Future<void> wait() {
    if (!next_) next_.emplace();
    return next_->future();
  }
  // Wakes every current waiter; later waits wait for the next call.
  void notify() {
    if (!next_) return;
    auto waking = std::move(*next_);
    next_.reset();
    waking.tryComplete();
  }

private:
  std::optional<Completer<void>> next_;
};

}  // namespace tandrel::async
