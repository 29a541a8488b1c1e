#pragma once

// The machinery behind Future<T> and Completer<T> (async/future.h): the
// shared state, the completer token, the coroutine promise and the helpers
// of `then`. Nothing here is for use outside the async core.

#include "async/errors.h"
#include "async/event_loop.h"
#include "async/future_fwd.h"
#include "async/lifetime.h"
#include "async/uncaught.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tandrel::async {

namespace detail {

struct Unit {};
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <class T>
struct IsFuture : std::false_type {};
template <class T>
struct IsFuture<Future<T>> : std::true_type {
  using Inner = T;
};

struct Pending {};

template <class T>
class State {
public:
  // Alternatives are addressed by index: T may itself be std::exception_ptr.
  using Result = std::variant<Pending, Stored<T>, std::exception_ptr>;
  static constexpr std::size_t kError = 2;

  ~State() {
    if (!observed_ && hasError() && !abandoned_) {
      reportUncaught(std::get<kError>(result_), "unobserved future");
    }
  }

  [[nodiscard]] bool isDone() const { return !std::holds_alternative<Pending>(result_); }
  [[nodiscard]] bool hasError() const { return result_.index() == kError; }
  [[nodiscard]] const Result& result() const { return result_; }
  // The value of a state that completed with one.
  [[nodiscard]] Stored<T>& storedValue() { return std::get<1>(result_); }

  void markObserved() { observed_ = true; }

  // Completes once; the return value says whether this call did.
  bool setValue(Stored<T> v) {
    if (isDone()) return false;
    result_.template emplace<1>(std::move(v));
    fire();
    return true;
  }
  bool setError(std::exception_ptr e, bool abandoned = false) {
    if (isDone()) return false;
    abandoned_ = abandoned;
    result_.template emplace<2>(std::move(e));
    fire();
    return true;
  }

  // Adds a callback, queued as a microtask once the result is there.
  void addCallback(std::function<void()> cb) {
    observed_ = true;
    if (isDone()) {
      scheduleMicrotask(std::move(cb));
    } else {
      callbacks_.push_back(std::move(cb));
    }
  }

private:
  void fire() {
    auto cbs = std::move(callbacks_);
    callbacks_.clear();
    for (auto& cb : cbs) scheduleMicrotask(std::move(cb));
  }

  Result result_;
  std::vector<std::function<void()>> callbacks_;
  bool observed_ = false;
  bool abandoned_ = false;
};

// Fails the state with AbandonedError when the last completer copy goes.
template <class T>
struct CompleterToken {
  std::shared_ptr<State<T>> state;
  CompleterToken() = default;
  CompleterToken(const CompleterToken&) = delete;
  CompleterToken& operator=(const CompleterToken&) = delete;
  ~CompleterToken() {
    if (state && !state->isDone()) state->setError(std::make_exception_ptr(AbandonedError()), true);
  }
};

template <class T>
struct Promise;

// A liveness check for coroutines bound to a lifetime.
using AliveCheck = std::function<bool()>;

}  // namespace detail

namespace detail {

// Calls fn with the value (or nothing for Unit) and returns its result.
template <class T, class F>
decltype(auto) invokeWith(F& fn, const Stored<T>& v) {
  if constexpr (std::is_void_v<T>) {
    (void)v;
    return fn();
  } else {
    return fn(v);
  }
}

template <class T, class F>
using ThenResult = decltype(invokeWith<T>(std::declval<F&>(), std::declval<const Stored<T>&>()));

// Completes `c` with the result of calling `body`, flattening futures.
template <class R, class Body>
void completeWith(Completer<R>& c, Body&& body) {
  try {
    if constexpr (std::is_void_v<R>) {
      body();
      c.tryComplete();
    } else {
      c.tryComplete(body());
    }
  } catch (...) {
    c.tryCompleteError(std::current_exception());
  }
}

}  // namespace detail

namespace detail {

template <class T>
struct PromiseBase {
  Completer<T> completer;
  AliveCheck alive;

  Future<T> get_return_object() { return completer.future(); }
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() { completer.tryCompleteError(std::current_exception()); }

  // Every co_await of a Future honours the coroutine's bound lifetime.
  template <class U>
  typename Future<U>::Awaiter await_transform(const Future<U>& f) {
    return typename Future<U>::Awaiter{f, alive};
  }
  auto await_transform(LifetimeBinding binding) {
    alive = std::move(binding.alive);
    return std::suspend_never{};
  }
  template <class A>
    requires(!IsFuture<std::remove_cvref_t<A>>::value &&
             !std::is_same_v<std::remove_cvref_t<A>, LifetimeBinding>)
  A&& await_transform(A&& awaitable) {
    return std::forward<A>(awaitable);
  }
};

template <class T>
struct Promise : PromiseBase<T> {
  void return_value(T v) { this->completer.tryComplete(std::move(v)); }
};

// A partial specialisation, so that nothing is instantiated before the
// future types are complete.
template <class T>
  requires std::is_void_v<T>
struct Promise<T> : PromiseBase<T> {
  void return_void() { this->completer.tryComplete(); }
};

}  // namespace detail

}  // namespace tandrel::async
