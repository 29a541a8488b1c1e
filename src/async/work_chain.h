#pragma once

// Work that must run one step at a time, in the order it was added: each
// step starts when every earlier one has finished. A failed step is passed to
// its own caller but never stops the chain.

#include "async/future.h"

#include <functional>

namespace tandrel::async {

class WorkChain final {
public:
  // Runs `step` after the steps added before it; the future is this step's.
  Future<void> add(std::function<Future<void>()> step) {
    Completer<void> done;
    tail_.listen([step = std::move(step), done](const Future<void>&) mutable {
      Future<void> ran;
      try {
        ran = step();
      } catch (...) {
        ran = Future<void>::failed(std::current_exception());
      }
      ran.listen([done](const Future<void>& f) mutable {
        if (f.hasError()) done.completeError(f.error());
        else done.complete();
      });
    });
    tail_ = done.future().catchError([](const std::exception_ptr&) {});
    return done.future();
  }
  // Completes when every step added so far has finished.
  [[nodiscard]] Future<void> idle() const { return tail_; }

private:
  Future<void> tail_ = readyFuture();
};

}  // namespace tandrel::async
