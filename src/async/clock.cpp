/*
 * Waits are served by the current clock, either a process-wide one built on QTimer or whichever a
 * ScopedClock has put in place. The choice is made at each schedule call, so a timer already
 * waiting stays with the clock that took it. Both delay and Timer go through that call, and
 * FakeClock replays the same contract from an ordered map in virtual time.
 */
#include "async/clock.h"

#include "async/event_loop.h"
#include "async/uncaught.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace tandrel::async {

namespace {

class SystemClock final : public Clock {
public:
  Timestamp now() const override { return Timestamp::systemNow(); }

  Subscription schedule(Duration delay, std::function<void()> fn) override {
    // The timer has no parent: it is deleted after firing or through the returned handle.
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(delay < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer);
    // Rounds up to whole milliseconds so that a wait never ends early: 1500 µs plus 999 gives
    // 2499, hence 2 ms, and 1 µs gives 1 ms.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay + std::chrono::microseconds(999));
    QPointer<QTimer> guard(timer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
      timer->deleteLater();
      runGuarded(fn, "timer");
    });
    // QTimer counts in int milliseconds: a longer delay waits as long as it can.
    timer->start(int(std::clamp<std::int64_t>(ms.count(), 0, std::numeric_limits<int>::max())));
    return Subscription([guard] {
      if (guard) {
        guard->stop();
        guard->deleteLater();
      }
    });
  }
};

SystemClock& systemClock() {
  static SystemClock c;
  return c;
}

Clock*& current() {
  static Clock* c = nullptr;
  return c;
}

}  // namespace

Clock& clock() { return current() ? *current() : systemClock(); }

// Scopes must end in reverse order of creation, since each puts back the clock it found.
ScopedClock::ScopedClock(Clock& c) : previous_(current()) { current() = &c; }
ScopedClock::~ScopedClock() { current() = previous_; }

Future<void> delay(Duration d) {
  Completer<void> c;
  // The handle is released because dropping it would cancel the wait.
  clock().schedule(d, [c]() mutable { c.tryComplete(); }).release();
  return c.future();
}

// Scheduled calls hold this weakly, so when the last Timer sharing it goes, `pending` goes too and
// cancels the wait.
struct Timer::State {
  Subscription pending;
  std::function<void()> fn;
  Duration interval{};
  bool periodic = false;
  bool active = true;
};

namespace {
void arm(const std::shared_ptr<Timer::State>& s, Duration d);
}

Timer Timer::singleShot(Duration d, std::function<void()> fn) {
  Timer t;
  t.state_ = std::make_shared<State>();
  t.state_->fn = std::move(fn);
  std::weak_ptr<State> weak = t.state_;
  t.state_->pending = clock().schedule(d, [weak] {
    if (auto s = weak.lock(); s && s->active) {
      s->active = false;
      s->pending.release();
      // `s` keeps the state alive during the call, even if the callback drops its own Timer.
      auto fn = s->fn;
      fn();
    }
  });
  return t;
}

Timer Timer::periodic(Duration interval, std::function<void()> fn) {
  Timer t;
  t.state_ = std::make_shared<State>();
  t.state_->fn = std::move(fn);
  t.state_->interval = interval;
  t.state_->periodic = true;
  arm(t.state_, interval);
  return t;
}

namespace {
void arm(const std::shared_ptr<Timer::State>& s, Duration d) {
  std::weak_ptr<Timer::State> weak = s;
  s->pending = clock().schedule(d, [weak] {
    auto st = weak.lock();
    if (!st || !st->active) return;
    st->pending.release();
    // Each interval counts from the moment this call runs, so lateness adds up: a 100 ms timer
    // that fires at 103 is next due at 203.
    arm(st, st->interval);  // re-arm first: the callback may cancel
    auto fn = st->fn;
    fn();
  });
}
}  // namespace

void Timer::cancel() {
  if (!state_) return;
  // Copies of this Timer share the state and see it turn inactive.
  state_->active = false;
  state_->pending.cancel();
  state_.reset();
}

bool Timer::isActive() const { return state_ && state_->active; }

FakeClock::FakeClock(Timestamp start) : now_(start) {}

Subscription FakeClock::schedule(Duration d, std::function<void()> fn) {
  // A negative delay counts as zero, and `seq` keeps timers due at the same moment distinct and in
  // scheduling order.
  Key key{now_.micros() + std::max<std::int64_t>(0, d.count()), seq_++};
  timers_.emplace(key, std::move(fn));
  std::weak_ptr<char> alive = alive_;
  return Subscription([this, alive, key] {
    if (!alive.expired()) timers_.erase(key);
  });
}

void FakeClock::advance(Duration by) {
  const auto target = now_.micros() + by.count();
  // Continuations already queued may schedule timers that fall due within this advance.
  drainMicrotasks();
  while (!timers_.empty() && timers_.begin()->first.at <= target) {
    auto it = timers_.begin();
    now_ = Timestamp::fromMicros(std::max(now_.micros(), it->first.at));
    // Taken out of the map before it runs, because the callback may add or cancel timers.
    auto fn = std::move(it->second);
    timers_.erase(it);
    runGuarded(fn, "timer");
    drainMicrotasks();
  }
  // A callback that advances the clock itself may have passed `target`; time must not go back.
  now_ = Timestamp::fromMicros(std::max(now_.micros(), target));
}

bool FakeClock::advanceToNext() {
  drainMicrotasks();
  if (timers_.empty()) return false;
  advance(Duration(timers_.begin()->first.at - now_.micros()));
  return true;
}

std::optional<Duration> FakeClock::nextDelay() const {
  if (timers_.empty()) return std::nullopt;
  return Duration(timers_.begin()->first.at - now_.micros());
}

}  // namespace tandrel::async
