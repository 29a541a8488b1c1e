#pragma once

// Event streams. A StreamController<T> feeds one Stream<T>:
// - single-subscription (the default): items added before a listener attaches
//   are kept and delivered once it does; a second listen throws StateError
//   ("Stream has already been listened to.");
// - broadcast: any number of listeners; a listener receives only what is
//   added after it subscribed; items added with no listener are dropped.
// Delivery is asynchronous (microtasks), in order, per listener, and never
// re-enters a handler: items that arrive while a handler runs a nested event
// loop wait until it has returned. `listen` returns a StreamSubscription whose
// destruction cancels; after a cancel nothing more is delivered. A paused
// subscription keeps what arrives (the end and errors included) until it is
// resumed as often as it was paused. An error without an error handler goes to
// the uncaught sink.
//
// Producers that go at the pace of their listeners wait for `delivered()`:
// every listener has handled all that was added, and none is paused. A mapped
// stream passes that back: while its own listener is paused or busy, its
// subscription to the source is paused.

#include "async/event_loop.h"
#include "async/future.h"
#include "async/uncaught.h"
#include "core/errors.h"
#include "core/subscription.h"

#include <deque>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace tandrel::async {

template <class T>
class Stream;

// A listener's handle: destroying or cancelling it ends the delivery; it
// converts to a plain Subscription where only cancelling matters.
class StreamSubscription final {
public:
  StreamSubscription() = default;
  StreamSubscription(Subscription subscription, std::function<void(bool pause)> flow, std::function<bool()> paused)
      : subscription_(std::move(subscription)), flow_(std::move(flow)), paused_(std::move(paused)) {}

  void cancel() { subscription_.cancel(); }
  void release() { subscription_.release(); }
  [[nodiscard]] bool isActive() const { return subscription_.isActive(); }

  // Holds back every event until `resume` has been called as often.
  void pause() {
    if (flow_ && isActive()) flow_(true);
  }
  void resume() {
    if (flow_ && isActive()) flow_(false);
  }
  [[nodiscard]] bool isPaused() const { return isActive() && paused_ && paused_(); }

  // Kept where only cancelling matters; pausing is then no longer possible.
  operator Subscription() && {
    flow_ = {};
    paused_ = {};
    return std::move(subscription_);
  }

private:
  Subscription subscription_;
  std::function<void(bool pause)> flow_;
  std::function<bool()> paused_;
};

namespace detail {

struct StreamDone {};

template <class T>
using StreamEvent = std::variant<T, std::exception_ptr, StreamDone>;

template <class T>
struct Listener {
  std::function<void(const T&)> onData;
  std::function<void(std::exception_ptr)> onError;
  std::function<void()> onDone;
  bool cancelOnError = false;
  std::deque<StreamEvent<T>> queue;
  bool scheduled = false;
  bool active = true;
  bool delivering = false;  // a handler of this listener is running
  int pauses = 0;

  [[nodiscard]] bool isBusy() const { return active && (delivering || pauses > 0 || !queue.empty()); }
};

template <class T>
class StreamState : public std::enable_shared_from_this<StreamState<T>> {
public:
  explicit StreamState(bool broadcast) : broadcast_(broadcast) {}

  bool broadcast_;
  bool closed_ = false;
  bool listened_ = false;  // single-subscription: a listener attached once
  std::deque<StreamEvent<T>> buffer_;  // single-subscription, before listen
  std::vector<std::shared_ptr<Listener<T>>> listeners_;
  std::function<void()> onListen_;
  std::function<void()> onCancel_;
  // Told when the stream turns busy (some listener has something to handle
  // or is paused) and when it is ready again.
  std::function<void(bool busy)> onBusyChanged_;
  bool busy_ = false;
  std::vector<Completer<void>> deliveredWaiters_;
  // Every listener that may still get something, including those a close
  // has detached with events still queued.
  std::vector<std::shared_ptr<Listener<T>>> tracked_;

  [[nodiscard]] Future<void> delivered() {
    if (!busy_) return readyFuture();
    deliveredWaiters_.emplace_back();
    return deliveredWaiters_.back().future();
  }

  void updateBusy() {
    std::erase_if(tracked_, [](const auto& l) { return !l->active; });
    bool busy = false;
    for (const auto& l : tracked_) busy = busy || l->isBusy();
    if (busy == busy_) return;
    busy_ = busy;
    if (onBusyChanged_) runGuarded([&] { onBusyChanged_(busy); }, "stream flow control");
    if (!busy_) {
      for (auto& waiter : std::exchange(deliveredWaiters_, {})) waiter.tryComplete();
    }
  }

  void push(StreamEvent<T> event) {
    if (closed_) throw StateError("Cannot add event after closing");
    if (std::holds_alternative<StreamDone>(event)) closed_ = true;
    if (!broadcast_ && listeners_.empty()) {
      if (!listened_) buffer_.push_back(std::move(event));
      return;
    }
    for (auto& l : listeners_) enqueue(l, event);
    if (closed_) listeners_.clear();
  }

  void enqueue(const std::shared_ptr<Listener<T>>& l, StreamEvent<T> event) {
    if (!l->active) return;
    l->queue.push_back(std::move(event));
    schedule(l);
    updateBusy();
  }

  void schedule(const std::shared_ptr<Listener<T>>& l) {
    if (l->scheduled || l->delivering || l->pauses > 0) return;
    l->scheduled = true;
    std::weak_ptr<StreamState> weakSelf = this->shared_from_this();
    scheduleMicrotask([l, weakSelf] { deliver(l, weakSelf); });
  }

  void pause(const std::shared_ptr<Listener<T>>& l) {
    if (!l->active) return;
    ++l->pauses;
    updateBusy();
  }

  void resume(const std::shared_ptr<Listener<T>>& l) {
    if (!l->active || l->pauses == 0) return;
    if (--l->pauses == 0 && !l->queue.empty()) schedule(l);
    updateBusy();
  }

  // Delivers what the listener has queued, unless it is paused or one of
  // its handlers is still running further up the stack (a nested event
  // loop): that call's loop delivers the rest once the handler returns.
  static void deliver(const std::shared_ptr<Listener<T>>& l, const std::weak_ptr<StreamState>& weakSelf) {
    l->scheduled = false;
    if (l->delivering) return;
    l->delivering = true;
    deliverQueued(l, weakSelf);
    l->delivering = false;
    if (auto self = weakSelf.lock()) self->updateBusy();
  }

  static void deliverQueued(const std::shared_ptr<Listener<T>>& l, const std::weak_ptr<StreamState>& weakSelf) {
    while (l->active && l->pauses == 0 && !l->queue.empty()) {
      auto event = std::move(l->queue.front());
      l->queue.pop_front();
      if (auto* v = std::get_if<0>(&event)) {
        if (l->onData) runGuarded([&] { l->onData(*v); }, "stream listener");
      } else if (auto* e = std::get_if<1>(&event)) {
        if (l->onError) {
          auto handler = l->onError;
          runGuarded([&] { handler(*e); }, "stream error handler");
        } else {
          reportUncaught(*e, "stream without error handler");
        }
        if (l->cancelOnError) {
          l->active = false;
          l->queue.clear();
          if (auto self = weakSelf.lock()) self->detach(l);
        }
      } else {
        l->active = false;
        if (l->onDone) runGuarded([&] { l->onDone(); }, "stream done handler");
      }
    }
  }

  StreamSubscription listen(std::shared_ptr<Listener<T>> l) {
    if (!broadcast_) {
      if (listened_) throw StateError("Stream has already been listened to.");
      listened_ = true;
    }
    bool first = listeners_.empty();
    tracked_.push_back(l);
    if (closed_ && broadcast_) {
      enqueue(l, StreamDone{});
    } else if (!broadcast_) {
      auto pending = std::move(buffer_);
      buffer_.clear();
      bool ended = false;
      for (auto& ev : pending) {
        ended = ended || std::holds_alternative<StreamDone>(ev);
        enqueue(l, std::move(ev));
      }
      if (!ended) listeners_.push_back(l);
    } else {
      listeners_.push_back(l);
    }
    if (first && onListen_) runGuarded(onListen_, "stream onListen");
    // The handle keeps the stream alive: a listener that holds only its
    // subscription (of a mapped stream, say) keeps receiving.
    auto self = this->shared_from_this();
    std::weak_ptr<StreamState> weakSelf = self;
    std::weak_ptr<Listener<T>> weakListener = l;
    Subscription cancel([self, weakListener] {
      auto listener = weakListener.lock();
      if (!listener || !listener->active) return;
      listener->active = false;
      listener->queue.clear();
      self->detach(listener, true);
      self->updateBusy();
    });
    auto flow = [weakSelf, weakListener](bool pause) {
      auto state = weakSelf.lock();
      auto listener = weakListener.lock();
      if (!state || !listener) return;
      if (pause) {
        state->pause(listener);
      } else {
        state->resume(listener);
      }
    };
    auto paused = [weakListener] {
      auto listener = weakListener.lock();
      return listener && listener->pauses > 0;
    };
    return StreamSubscription(std::move(cancel), std::move(flow), std::move(paused));
  }

  void detach(const std::shared_ptr<Listener<T>>& l, bool byCancel = false) {
    auto before = listeners_.size();
    std::erase(listeners_, l);
    if (byCancel && before != listeners_.size() && listeners_.empty() && onCancel_) {
      runGuarded(onCancel_, "stream onCancel");
    }
  }
};

}  // namespace detail

template <class T>
class Stream {
public:
  Stream() : state_(std::make_shared<detail::StreamState<T>>(true)) { state_->closed_ = true; }

  [[nodiscard]] StreamSubscription listen(std::function<void(const T&)> onData,
                                    std::function<void(std::exception_ptr)> onError = {},
                                    std::function<void()> onDone = {}, bool cancelOnError = false) const {
    auto l = std::make_shared<detail::Listener<T>>();
    l->onData = std::move(onData);
    l->onError = std::move(onError);
    l->onDone = std::move(onDone);
    l->cancelOnError = cancelOnError;
    return state_->listen(std::move(l));
  }

  [[nodiscard]] bool isBroadcast() const { return state_->broadcast_; }

  // A stream of f(item); errors and the end pass through. Subscribing to the
  // result subscribes to this stream.
  template <class F>
  [[nodiscard]] auto map(F fn) const -> Stream<std::decay_t<std::invoke_result_t<F, const T&>>>;

  // Collects every item until the end; fails with the first error.
  [[nodiscard]] Future<std::vector<T>> toList() const {
    struct Acc {
      std::vector<T> items;
      Completer<std::vector<T>> done;
      Subscription sub;
    };
    auto acc = std::make_shared<Acc>();
    std::weak_ptr<Acc> weak = acc;
    acc->sub = listen([weak](const T& v) { if (auto a = weak.lock()) a->items.push_back(v); },
                      [acc](std::exception_ptr e) {
                        acc->done.tryCompleteError(e);
                        acc->sub.release();
                      },
                      [acc] {
                        acc->done.tryComplete(std::move(acc->items));
                        acc->sub.release();
                      },
                      true);
    return acc->done.future();
  }

private:
  template <class U>
  friend class StreamController;
  template <class U>
  friend class Stream;
  explicit Stream(std::shared_ptr<detail::StreamState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::StreamState<T>> state_;
};

template <class T>
class StreamController {
public:
  explicit StreamController(bool broadcast = false)
      : state_(std::make_shared<detail::StreamState<T>>(broadcast)) {}
  [[nodiscard]] static StreamController broadcast() { return StreamController(true); }

  [[nodiscard]] Stream<T> stream() const { return Stream<T>(state_); }

  // Adding after close throws StateError("Cannot add event after closing").
  void add(T value) { state_->push(detail::StreamEvent<T>(std::in_place_index<0>, std::move(value))); }
  void addError(std::exception_ptr error) {
    state_->push(detail::StreamEvent<T>(std::in_place_index<1>, std::move(error)));
  }
  template <class E>
    requires std::is_base_of_v<std::exception, E>
  void addError(E error) {
    addError(std::make_exception_ptr(std::move(error)));
  }
  // Ends the stream; closing twice is harmless.
  void close() {
    if (!state_->closed_) state_->push(detail::StreamDone{});
  }

  [[nodiscard]] bool isClosed() const { return state_->closed_; }
  [[nodiscard]] bool hasListener() const { return !state_->listeners_.empty(); }
  // Completes once every listener has handled everything added so far (its
  // handler has returned) and none is paused; at once when that holds now.
  [[nodiscard]] Future<void> delivered() const { return state_->delivered(); }

  // Called when the first listener attaches / when the last one cancels.
  void setOnListen(std::function<void()> fn) { state_->onListen_ = std::move(fn); }
  void setOnCancel(std::function<void()> fn) { state_->onCancel_ = std::move(fn); }

private:
  std::shared_ptr<detail::StreamState<T>> state_;
};

template <class T>
template <class F>
auto Stream<T>::map(F fn) const -> Stream<std::decay_t<std::invoke_result_t<F, const T&>>> {
  using R = std::decay_t<std::invoke_result_t<F, const T&>>;
  auto out = std::make_shared<detail::StreamState<R>>(isBroadcast());
  std::weak_ptr<detail::StreamState<R>> weakOut = out;
  auto sub = std::make_shared<StreamSubscription>();
  auto source = *this;
  // The source waits while this stream's listener is paused or busy, so
  // that a producer pacing itself on the source paces on that listener.
  out->onBusyChanged_ = [sub](bool busy) {
    if (busy) {
      sub->pause();
    } else {
      sub->resume();
    }
  };
  out->onListen_ = [source, weakOut, fn, sub]() {
    *sub = source.listen(
        [weakOut, fn](const T& v) {
          auto o = weakOut.lock();
          if (!o || o->closed_) return;
          try {
            o->push(detail::StreamEvent<R>(std::in_place_index<0>, fn(v)));
          } catch (...) {
            o->push(detail::StreamEvent<R>(std::in_place_index<1>, std::current_exception()));
          }
        },
        [weakOut](std::exception_ptr e) {
          if (auto o = weakOut.lock(); o && !o->closed_) {
            o->push(detail::StreamEvent<R>(std::in_place_index<1>, e));
          }
        },
        [weakOut]() {
          if (auto o = weakOut.lock(); o && !o->closed_) o->push(detail::StreamDone{});
        });
  };
  out->onCancel_ = [sub] { sub->cancel(); };
  return Stream<R>(out);
}

}  // namespace tandrel::async
