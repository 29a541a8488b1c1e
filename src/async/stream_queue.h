#pragma once

// A pull-based reader over a stream: `next()` gives the next item, `hasNext()`
// whether there is one, `cancel()` stops listening. It starts listening on the
// first request. An error item fails the `next()` that reaches it. Requests
// still waiting when the stream ends or the queue is cancelled complete as at
// the end: `next()` fails with StateError("No elements"), `hasNext()` gives
// false.
//
// A queue may hold a bounded window: with a limit, it pauses its subscription
// once the items it holds ahead of the requests weigh that much or more, and
// resumes it when requests have taken them below the limit. A producer that
// paces itself on `delivered()` then stays within the window (plus the item
// it is handing over).

#include "async/future.h"
#include "async/stream.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace tandrel::async {

template <class T>
class StreamQueue final {
public:
  explicit StreamQueue(Stream<T> stream) : state_(std::make_shared<State>()) {
    state_->stream = std::move(stream);
  }
  // Holds at most about `limit` of weight ahead (each item weighs `weight(item)`).
  StreamQueue(Stream<T> stream, std::int64_t limit, std::function<std::int64_t(const T&)> weight)
      : StreamQueue(std::move(stream)) {
    state_->limit = limit;
    state_->weight = std::move(weight);
  }
  ~StreamQueue() { cancel(); }
  StreamQueue(const StreamQueue&) = delete;
  StreamQueue& operator=(const StreamQueue&) = delete;
  StreamQueue(StreamQueue&&) noexcept = default;
  StreamQueue& operator=(StreamQueue&&) noexcept = default;

  [[nodiscard]] Future<T> next() {
    Request r;
    r.isNext = true;
    auto f = r.item.future();
    enqueue(std::move(r));
    return f;
  }

  [[nodiscard]] Future<bool> hasNext() {
    Request r;
    r.isNext = false;
    auto f = r.has.future();
    enqueue(std::move(r));
    return f;
  }

  // Stops listening; waiting requests complete as at the end.
  void cancel() {
    if (!state_ || state_->cancelled) return;
    state_->cancelled = true;
    state_->subscription.cancel();
    state_->done = true;
    state_->events.clear();
    state_->held = 0;
    state_->serve();
  }

  [[nodiscard]] bool isCancelled() const { return state_ && state_->cancelled; }
  // The weight of the items held ahead of the requests (0 without a limit).
  [[nodiscard]] std::int64_t heldWeight() const { return state_ ? state_->held : 0; }

private:
  struct Request {
    bool isNext = true;
    Completer<T> item;
    Completer<bool> has;
  };
  struct State {
    Stream<T> stream;
    StreamSubscription subscription;
    std::int64_t limit = 0;  // 0: no window
    std::function<std::int64_t(const T&)> weight;
    std::int64_t held = 0;
    bool paused = false;
    bool listening = false;
    bool done = false;
    bool cancelled = false;
    std::deque<detail::StreamEvent<T>> events;
    std::deque<Request> requests;

    void serve() {
      while (!requests.empty()) {
        auto& r = requests.front();
        if (!events.empty()) {
          auto& ev = events.front();
          if (!r.isNext) {
            r.has.tryComplete(!std::holds_alternative<detail::StreamDone>(ev));
            requests.pop_front();
            continue;
          }
          if (auto* v = std::get_if<0>(&ev)) {
            if (weight) held -= weight(*v);
            r.item.tryComplete(*v);
            events.pop_front();
          } else if (auto* e = std::get_if<1>(&ev)) {
            r.item.tryCompleteError(*e);
            events.pop_front();
          } else {
            r.item.tryCompleteError(std::make_exception_ptr(StateError("No elements")));
          }
          requests.pop_front();
        } else if (done) {
          if (r.isNext) {
            r.item.tryCompleteError(std::make_exception_ptr(StateError("No elements")));
          } else {
            r.has.tryComplete(false);
          }
          requests.pop_front();
        } else {
          break;
        }
      }
      flow();
    }

    void take(const T& v) {
      events.emplace_back(std::in_place_index<0>, v);
      if (weight) held += weight(v);
    }

    // Pauses the subscription at the window's limit, resumes it below.
    void flow() {
      if (limit <= 0 || cancelled) return;
      if (!paused && held >= limit) {
        paused = true;
        subscription.pause();
      } else if (paused && held < limit) {
        paused = false;
        subscription.resume();
      }
    }
  };

  void enqueue(Request r) {
    auto& s = *state_;
    s.requests.push_back(std::move(r));
    if (!s.listening && !s.cancelled) {
      s.listening = true;
      std::weak_ptr<State> weak = state_;
      s.subscription = s.stream.listen(
          [weak](const T& v) {
            if (auto st = weak.lock()) {
              st->take(v);
              st->serve();
            }
          },
          [weak](std::exception_ptr e) {
            if (auto st = weak.lock()) {
              st->events.emplace_back(std::in_place_index<1>, e);
              st->serve();
            }
          },
          [weak] {
            if (auto st = weak.lock()) {
              st->events.emplace_back(detail::StreamDone{});
              st->done = true;
              st->serve();
            }
          });
    }
    s.serve();
  }

  std::shared_ptr<State> state_;
};

}  // namespace tandrel::async
