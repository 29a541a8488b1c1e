/*
 * Exercises the waiting helpers without real delays: futures are driven through a Completer or a
 * Notifier, a fake clock is moved by hand, and drainMicrotasks() runs the queued continuations
 * before a forwarded result is read.
 */
#include "async/waiting.h"

#include "async/async.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel::async {
namespace {

TEST(WithTimeout, PassesTheOutcomeOnOrFailsAtTheTimeOut) {
  FakeClock clock;
  ScopedClock scoped(clock);

  Completer<int> answered;
  auto value = withTimeout(answered.future(), milliseconds(100));
  // At 99 of 100 ms the limit has not been reached, so the answer still wins.
  clock.advance(milliseconds(99));
  answered.complete(7);
  drainMicrotasks();
  EXPECT_EQ(value.get(), 7);
  EXPECT_EQ(clock.pendingTimers(), 0u);  // the timer stopped with the work

  Completer<void> failing;
  auto failed = withTimeout(failing.future(), milliseconds(100));
  failing.completeError(StateError("broken"));
  drainMicrotasks();
  EXPECT_EQ(describeError(failed.error()), "broken");

  Completer<void> silent;
  auto timedOut = withTimeout(silent.future(), milliseconds(2500));
  clock.advance(milliseconds(2499));
  EXPECT_FALSE(timedOut.isDone());
  clock.advance(milliseconds(1));
  ASSERT_TRUE(timedOut.hasError());
  EXPECT_NE(errorAs<TimeoutError>(timedOut.error()), nullptr);
  EXPECT_EQ(describeError(timedOut.error()), "timed out after 2500 ms");

  // The work behind silent is still pending after the earlier timeout, so it can be waited on
  // again; this time the callback's error takes the place of TimeoutError.
  auto ownError = withTimeout(silent.future(), milliseconds(5),
                              [] { return std::make_exception_ptr(StateError("no answer")); });
  clock.advance(milliseconds(5));
  EXPECT_EQ(describeError(ownError.error()), "no answer");

  auto unbounded = withTimeout(silent.future(), std::nullopt);
  // The earlier timers have fired or been stopped by now, so a count of zero shows that a wait
  // without a limit starts none.
  EXPECT_EQ(clock.pendingTimers(), 0u);
  silent.complete();
  drainMicrotasks();
  EXPECT_TRUE(unbounded.hasValue());
}

TEST(Settled, GivesTheFailureAsAValueAndNeverFails) {
  UncaughtErrorCapture uncaught;
  Completer<int> failing;
  auto failure = settled(failing.future());
  failing.completeError(StateError("broken"));
  drainMicrotasks();
  ASSERT_TRUE(failure.hasValue());
  EXPECT_EQ(describeError(failure.get()), "broken");

  Completer<int> fine;
  auto success = settled(fine.future());
  fine.complete(1);
  drainMicrotasks();
  // A null exception_ptr is the value that stands for success.
  EXPECT_EQ(success.get(), nullptr);
  EXPECT_TRUE(uncaught.errors().empty());
}

TEST(Notifier, WakesEveryCurrentWaiterOnce) {
  Notifier notifier;
  notifier.notify();  // nobody waits: nothing is kept for later
  auto first = notifier.wait();
  auto second = notifier.wait();
  drainMicrotasks();
  EXPECT_FALSE(first.isDone());
  notifier.notify();
  // This wait begins after notify() but before the drain, so the waiters to wake must be fixed
  // when notify() is called, not when the microtasks run.
  auto later = notifier.wait();
  drainMicrotasks();
  EXPECT_TRUE(first.hasValue());
  EXPECT_TRUE(second.hasValue());
  EXPECT_FALSE(later.isDone());
}

}  // namespace
}  // namespace tandrel::async
