#pragma once

// Future<T> and Completer<T>: one asynchronous result, a value or an
// exception. A Future<T> function may be a C++20 coroutine (`Task<T>` is the
// same type): it runs at once until its first `co_await`, and its failures
// propagate to whoever awaits it.
//
// Rules callers may rely on:
// - Callbacks (`then`, `listen`, awaiting coroutines) never run inside
//   `complete`: they are queued as microtasks on the event loop, in the order
//   they were added.
// - A future that fails while nobody ever observes it (no `then`, `listen`,
//   `co_await`, `ignore`) reports its error to the uncaught-error sink when
//   its last reference goes.
// - A Completer destroyed without completing fails its future with
//   AbandonedError, so that awaiting coroutines unwind instead of leaking.
//   That error is never reported as uncaught.
// - `co_await async::bind(lifetime)` (or a QObject) inside a coroutine ties
//   the rest of the coroutine to that lifetime: when it has ended by the time
//   an awaited future completes, the coroutine is destroyed instead of being
//   resumed, which makes `this` captures in member coroutines safe.
// - Values are copied out to each listener; use implicitly shared types
//   (QByteArray) or shared_ptr for large results. T must be copyable.
//   `then` passes its function the stored value itself, not a copy; a
//   function that takes the value by value gets it moved when nothing else
//   can reach the result any more (no other future, completer or listener
//   holds it), else a copy.
// - Temporaries under GCC 12, this platform's compiler: in a statement that
//   holds a co_await, a temporary made by a braced initialiser
//   (`co_await f(Request{...})`, `co_await f(x, {})`, `Pair p{x, co_await g()}`)
//   or by a choice (`co_await f(c ? a : b)`, `co_await (c ? f() : g())`) is
//   destroyed twice, and a braced list that makes a std::initializer_list
//   does not compile. Name such a value in a local first. The rest is sound
//   and needs no local: a call's result awaited at once (`co_await f(args)`),
//   temporaries passed straight to that call (strings, futures, by value or
//   by reference), awaits inside arguments, several awaits in one
//   expression. The AwaitRule test holds the sources to this.

#include "async/errors.h"
#include "async/event_loop.h"
#include "async/future_detail.h"
#include "async/future_fwd.h"
#include "async/lifetime.h"
#include "async/uncaught.h"

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tandrel::async {

template <class T>
class Future {
public:
  using ValueType = T;
  using promise_type = detail::Promise<T>;

  // A default future never completes (useful as a member placeholder).
  Future() : state_(std::make_shared<detail::State<T>>()) {}

  [[nodiscard]] bool isDone() const { return state_->isDone(); }
  [[nodiscard]] bool hasValue() const { return state_->isDone() && !state_->hasError(); }
  [[nodiscard]] bool hasError() const { return state_->hasError(); }

  // The value; throws the error when failed, StateError while pending.
  [[nodiscard]] detail::Stored<T> get() const {
    state_->markObserved();
    const auto& r = state_->result();
    if (auto* e = std::get_if<detail::State<T>::kError>(&r)) std::rethrow_exception(*e);
    if (auto* v = std::get_if<1>(&r)) return *v;
    throw StateError("Future is not completed yet");
  }
  [[nodiscard]] std::exception_ptr error() const {
    state_->markObserved();
    if (auto* e = std::get_if<detail::State<T>::kError>(&state_->result())) return *e;
    return nullptr;
  }

  // Marks the future as observed, so its failure is not reported.
  const Future& ignore() const {
    state_->markObserved();
    return *this;
  }

  // Low-level: calls `fn(future)` (as a microtask) once done.
  void listen(std::function<void(const Future<T>&)> fn) const {
    Future self = *this;
    state_->addCallback([self, fn = std::move(fn)] { fn(self); });
  }

  // Chains `fn(value)` (no argument for Future<void>); `fn` may return a plain
  // value, void or a Future. A failure skips `fn` and propagates.
  template <class F>
  auto then(F&& fn) const;

  // Chains `fn(std::exception_ptr)` on failure; it returns the replacement
  // value (or a Future of it), or rethrows. A value passes through.
  template <class F>
  Future<T> catchError(F&& fn) const;

  // Runs `fn()` after either outcome and passes the outcome on.
  template <class F>
  Future<T> whenComplete(F&& fn) const;

  // UI continuation: calls onValue / onError only while `context` lives.
  // Terminal: returns nothing and marks the future observed.
  template <class OnValue, class OnError>
  void then(QObject* context, OnValue&& onValue, OnError&& onError) const;
  template <class OnValue>
  void then(QObject* context, OnValue&& onValue) const {
    then(context, std::forward<OnValue>(onValue), [](std::exception_ptr e) {
      reportUncaught(e, "future continuation");
    });
  }

  // co_await support outside our own promise (plain awaiters).
  struct Awaiter {
    Future<T> future;
    detail::AliveCheck alive;
    bool await_ready() const noexcept { return future.isDone() && (!alive || alive()); }
    bool await_suspend(std::coroutine_handle<> h) {
      if (future.isDone() && alive && !alive()) {
        h.destroy();
        return true;
      }
      future.state_->addCallback([h, alive = alive] {
        if (alive && !alive()) {
          h.destroy();
        } else {
          h.resume();
        }
      });
      return true;
    }
    auto await_resume() const {
      if constexpr (std::is_void_v<T>) {
        (void)future.get();
      } else {
        return future.get();
      }
    }
  };
  Awaiter operator co_await() const { return Awaiter{*this, {}}; }

  // Ready futures.
  template <class U = T>
    requires(!std::is_void_v<U>)
  [[nodiscard]] static Future value(U v) {
    Future f;
    f.state_->setValue(std::move(v));
    return f;
  }
  [[nodiscard]] static Future failed(std::exception_ptr e) {
    Future f;
    f.state_->setError(std::move(e));
    return f;
  }
  template <class E>
    requires std::is_base_of_v<std::exception, E>
  [[nodiscard]] static Future failed(E e) {
    return failed(std::make_exception_ptr(std::move(e)));
  }

private:
  friend class Completer<T>;
  template <class U>
  friend class Future;
  explicit Future(std::shared_ptr<detail::State<T>> s) : state_(std::move(s)) {}
  // `fn` with the value of this completed, successful future.
  template <class F>
  decltype(auto) passValue(F& fn) const;
  std::shared_ptr<detail::State<T>> state_;
};

// A completed Future<void>.
[[nodiscard]] inline Future<void> readyFuture();

template <class T>
class Completer {
public:
  Completer() : token_(std::make_shared<detail::CompleterToken<T>>()) {
    token_->state = std::make_shared<detail::State<T>>();
  }

  [[nodiscard]] Future<T> future() const { return Future<T>(token_->state); }
  [[nodiscard]] bool isCompleted() const { return token_->state->isDone(); }

  // Completing twice throws StateError("Future already completed").
  template <class U = T>
    requires(!std::is_void_v<U>)
  void complete(U value) {
    if (!token_->state->setValue(std::move(value))) throw StateError("Future already completed");
  }
  template <class U = T>
    requires std::is_void_v<U>
  void complete() {
    if (!token_->state->setValue({})) throw StateError("Future already completed");
  }
  void completeError(std::exception_ptr error) {
    if (!token_->state->setError(std::move(error))) throw StateError("Future already completed");
  }
  template <class E>
    requires std::is_base_of_v<std::exception, E>
  void completeError(E error) {
    completeError(std::make_exception_ptr(std::move(error)));
  }
  // Variants that do nothing when already completed; they say whether they did.
  template <class U = T>
    requires(!std::is_void_v<U>)
  bool tryComplete(U value) {
    return token_->state->setValue(std::move(value));
  }
  template <class U = T>
    requires std::is_void_v<U>
  bool tryComplete() {
    return token_->state->setValue({});
  }
  bool tryCompleteError(std::exception_ptr error) { return token_->state->setError(std::move(error)); }

  // Completes with the outcome of `source` once it is done.
  void completeFrom(const Future<T>& source) {
    auto self = *this;
    source.listen([self](const Future<T>& f) mutable {
      if (f.hasError()) {
        self.tryCompleteError(f.error());
      } else if constexpr (std::is_void_v<T>) {
        self.tryComplete();
      } else {
        self.tryComplete(f.get());
      }
    });
  }

private:
  std::shared_ptr<detail::CompleterToken<T>> token_;
};

inline Future<void> readyFuture() {
  Completer<void> c;
  c.complete();
  return c.future();
}


template <class T>
template <class F>
decltype(auto) Future<T>::passValue(F& fn) const {
  state_->markObserved();
  auto& stored = state_->storedValue();
  if constexpr (!std::is_void_v<T>) {
    if constexpr (std::is_invocable_v<F&, T&&>) {
      if constexpr (std::is_same_v<std::invoke_result_t<F&, T&&>, detail::ThenResult<T, F>>) {
        // This future is the result's only owner: nothing can read the
        // value after this call, so it is handed over rather than copied.
        if (state_.use_count() == 1) return fn(std::move(stored));
      }
    }
  }
  return detail::invokeWith<T>(fn, std::as_const(stored));
}

template <class T>
template <class F>
auto Future<T>::then(F&& fn) const {
  using Raw = std::decay_t<detail::ThenResult<T, F>>;
  if constexpr (detail::IsFuture<Raw>::value) {
    using R = typename detail::IsFuture<Raw>::Inner;
    Completer<R> c;
    listen([c, fn = std::forward<F>(fn)](const Future<T>& f) mutable {
      if (f.hasError()) {
        c.tryCompleteError(f.error());
        return;
      }
      try {
        c.completeFrom(f.passValue(fn));
      } catch (...) {
        c.tryCompleteError(std::current_exception());
      }
    });
    return c.future();
  } else {
    using R = Raw;
    Completer<R> c;
    listen([c, fn = std::forward<F>(fn)](const Future<T>& f) mutable {
      if (f.hasError()) {
        c.tryCompleteError(f.error());
        return;
      }
      detail::completeWith(c, [&]() -> decltype(auto) { return f.passValue(fn); });
    });
    return c.future();
  }
}

template <class T>
template <class F>
Future<T> Future<T>::catchError(F&& fn) const {
  Completer<T> c;
  listen([c, fn = std::forward<F>(fn)](const Future<T>& f) mutable {
    if (!f.hasError()) {
      c.completeFrom(f);
      return;
    }
    try {
      using Raw = std::decay_t<decltype(fn(f.error()))>;
      if constexpr (detail::IsFuture<Raw>::value) {
        c.completeFrom(fn(f.error()));
      } else if constexpr (std::is_void_v<T>) {
        fn(f.error());
        c.tryComplete();
      } else {
        c.tryComplete(fn(f.error()));
      }
    } catch (...) {
      c.tryCompleteError(std::current_exception());
    }
  });
  return c.future();
}

template <class T>
template <class F>
Future<T> Future<T>::whenComplete(F&& fn) const {
  Completer<T> c;
  listen([c, fn = std::forward<F>(fn)](const Future<T>& f) mutable {
    try {
      fn();
    } catch (...) {
      c.tryCompleteError(std::current_exception());
      return;
    }
    c.completeFrom(f);
  });
  return c.future();
}

template <class T>
template <class OnValue, class OnError>
void Future<T>::then(QObject* context, OnValue&& onValue, OnError&& onError) const {
  listen([ctx = QPointer<QObject>(context), onValue = std::forward<OnValue>(onValue),
          onError = std::forward<OnError>(onError)](const Future<T>& f) mutable {
    if (!ctx) return;
    runGuarded(
        [&] {
          if (f.hasError()) {
            onError(f.error());
          } else {
            (void)f.passValue(onValue);
          }
        },
        "future continuation");
  });
}


// Waits for all futures; fails with the first failure (in list order).
template <class T>
[[nodiscard]] Task<std::vector<T>> whenAll(std::vector<Future<T>> futures) {
  for (auto& f : futures) f.ignore();
  std::vector<T> out;
  out.reserve(futures.size());
  for (auto& f : futures) out.push_back(co_await f);
  co_return out;
}
[[nodiscard]] inline Task<void> whenAll(std::vector<Future<void>> futures) {
  for (auto& f : futures) f.ignore();
  for (auto& f : futures) co_await f;
}

// Starts a coroutine and drops its result; its failure goes to the uncaught
// sink (already the default for an unobserved future, this says it on purpose).
template <class T>
void detach(const Future<T>&) {}

}  // namespace tandrel::async
