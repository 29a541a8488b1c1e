// The system clock's timers with delays beyond what a QTimer holds.

#include <gtest/gtest.h>

#include "async/clock.h"
#include "support/test_support.h"

namespace tandrel::testing {
namespace {

TEST(SystemClockLongDelay, DoesNotWrapAroundToAShortDelay) {
  // 2^32 + 100 ms: cut to an int, this was 100 ms.
  bool fired = false;
  auto timer =
      async::Timer::singleShot(std::chrono::milliseconds((std::int64_t(1) << 32) + 100), [&] { fired = true; });
  pumpFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(fired);
  EXPECT_TRUE(timer.isActive());
  timer.cancel();
}

}  // namespace
}  // namespace tandrel::testing
