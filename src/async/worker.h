#pragma once

// Keeping the event loop responsive. Work that must not hold it up (listing
// a large folder, reading the sizes of its files) runs on a thread of the
// process's worker pool, and its result comes back as a future completed on
// the event loop. The work gets its inputs by value and returns its result by
// value: it must not touch anything the loop owns, futures and streams
// included. A long run of small steps on the loop awaits `nextLoopTurn()`
// now and then, so input and painting get their turn in between.

#include "async/future.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tandrel::async {

namespace detail {

// Runs `work` on a worker thread, then `done` on the event loop's thread.
void runOffLoop(std::function<void()> work, std::function<void()> done);

}  // namespace detail

// Completes once the event loop has handled the events waiting now (whatever
// the current clock).
[[nodiscard]] Future<void> nextLoopTurn();

template <class T>
[[nodiscard]] Future<T> runOnWorker(std::function<T()> work) {
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  Completer<T> completer;
  detail::runOffLoop(
      [work = std::move(work), outcome] {
        try {
          outcome->value.emplace(work());
        } catch (...) {
          outcome->error = std::current_exception();
        }
      },
      [completer, outcome]() mutable {
        if (outcome->error) {
          completer.tryCompleteError(outcome->error);
        } else {
          completer.tryComplete(std::move(*outcome->value));
        }
      });
  return completer.future();
}

}  // namespace tandrel::async
