#pragma once

// Event streams. A StreamController<T> feeds one Stream<T>:
// - single-subscription (the default): items added before a listener attaches
//   are kept and delivered once it does; a second listen throws StateError
//   ("Stream has already been listened to.");
// - broadcast: any number of listeners; a listener receives only what is
//   added after it subscribed; items added with no listener are dropped.
// Delivery is asynchronous (microtasks), in order, per listener. `listen`
// returns a Subscription whose destruction cancels; after a cancel nothing more
// is delivered. An error without an error handler goes to the uncaught sink.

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
    if (l->scheduled) return;
    l->scheduled = true;
    std::weak_ptr<StreamState> weakSelf = this->shared_from_this();
    scheduleMicrotask([l, weakSelf] { deliver(l, weakSelf); });
  }

  static void deliver(const std::shared_ptr<Listener<T>>& l, const std::weak_ptr<StreamState>& weakSelf) {
    l->scheduled = false;
    while (l->active && !l->queue.empty()) {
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
          if (auto self = weakSelf.lock()) self->detach(l);
        }
      } else {
        l->active = false;
        if (l->onDone) runGuarded([&] { l->onDone(); }, "stream done handler");
      }
    }
  }

  Subscription listen(std::shared_ptr<Listener<T>> l) {
    if (!broadcast_) {
      if (listened_) throw StateError("Stream has already been listened to.");
      listened_ = true;
    }
    bool first = listeners_.empty();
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
    std::weak_ptr<Listener<T>> weakListener = l;
    return Subscription([self, weakListener] {
      auto listener = weakListener.lock();
      if (!listener || !listener->active) return;
      listener->active = false;
      listener->queue.clear();
      self->detach(listener, true);
    });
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

  [[nodiscard]] Subscription listen(std::function<void(const T&)> onData,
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
  auto sub = std::make_shared<Subscription>();
  auto source = *this;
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
