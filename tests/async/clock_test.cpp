/*
 * Checks delays and timers, first on a hand-driven clock and then on the real one. While a
 * ScopedClock has a FakeClock installed, time moves only through `advance`, which fires due timers
 * and resumes coroutines waiting on them.
 */
#include "async/async.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::async {
namespace {

using namespace std::chrono_literals;

Task<void> backoff(std::vector<std::int64_t>& at, const Timestamp start) {
  for (auto d : {500ms, 1000ms, 2000ms, 4000ms}) {
    co_await delay(d);
    at.push_back((now().micros() - start.micros()) / 1000);
  }
}

TEST(FakeClock, AdvanceRunsChainedWaitsInVirtualTime) {
  FakeClock fake;
  ScopedClock scope(fake);
  std::vector<std::int64_t> at;
  auto done = backoff(at, fake.now());
  fake.advance(1000ms);
  EXPECT_EQ(at, (std::vector<std::int64_t>{500}));
  // One call covers several chained waits: each starts where the last ended, so 1500 + 2000 = 3500
  // and 3500 + 4000 = 7500.
  fake.advance(10s);
  EXPECT_EQ(at, (std::vector<std::int64_t>{500, 1500, 3500, 7500}));
  EXPECT_TRUE(done.isDone());
}

TEST(FakeClock, TimersFireInTimeThenSchedulingOrderAndCancel) {
  FakeClock fake;
  ScopedClock scope(fake);
  std::string log;
  auto a = Timer::singleShot(20ms, [&] { log += "a"; });
  auto b = Timer::singleShot(10ms, [&] { log += "b"; });
  auto c = Timer::singleShot(10ms, [&] { log += "c"; });
  auto d = Timer::singleShot(5ms, [&] { log += "d"; });
  d.cancel();
  int ticks = 0;
  // Declared before it is assigned, because the callback captures `p` by reference to cancel it on
  // the third tick.
  Timer p;
  p = Timer::periodic(50ms, [&] {
    if (++ticks == 3) p.cancel();
  });
  fake.advance(1s);
  EXPECT_EQ(log, "bca");
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(fake.pendingTimers(), 0u);
}

TEST(SystemClock, DelayWaitsOnTheRealLoop) {
  auto start = Timestamp::systemNow();
  testing::waitFor(delay(30ms));
  EXPECT_GE(Timestamp::systemNow().micros() - start.micros(), 29000);
}

}  // namespace
}  // namespace tandrel::async
