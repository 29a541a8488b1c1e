/*
 * Checks the wording of relative times, past and future, against a table of differences on a fake
 * clock. Each time is built from the clock's current value, so the expected text depends on the
 * difference alone.
 */
#include "components/ui/time_ago.h"

#include "async/clock.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

TEST(TimeAgoTest, CountsWholeUnitsOfTheDifferenceOnTheCurrentClock) {
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  constexpr std::int64_t s = 1'000'000, m = 60 * s, h = 60 * m, d = 24 * h;
  // Units are cut, not rounded: 90 s is 1 minute and 59 days are 1 month. The limits to watch are
  // 7 days, still days, 30 days, still weeks, and 365 days, still months; one day more moves each
  // to the next unit.
  const struct {
    std::int64_t ago;  // negative: ahead
    const char* text;
  } cases[] = {
      {0, "just now"},           {4 * s, "just now"},        {-4 * s, "just now"},
      {5 * s, "5 seconds ago"},  {-5 * s, "in 5 seconds"},   {59 * s, "59 seconds ago"},
      {60 * s, "1 minute ago"},  {90 * s, "1 minute ago"},   {61 * m, "1 hour ago"},
      {-90 * m, "in 1 hour"},    {23 * h + 59 * m, "23 hours ago"}, {d, "1 day ago"},
      {7 * d, "7 days ago"},     {8 * d, "1 week ago"},      {30 * d, "4 weeks ago"},
      {31 * d, "1 month ago"},   {59 * d, "1 month ago"},    {365 * d, "12 months ago"},
      {366 * d, "1 year ago"},   {730 * d, "2 years ago"},   {-3 * d, "in 3 days"},
      {-8 * d, "in 1 week"},     {-45 * d, "in 1 month"},    {-400 * d, "in 1 year"},
  };
  for (const auto& c : cases) {
    const auto when = Timestamp::fromMicros(async::now().micros() - c.ago);
    EXPECT_EQ(timeAgo(when), QString(c.text)) << c.ago;
  }
  // The clock is read on every call.
  const auto fixed = async::now();
  clock.advance(async::seconds(120));
  EXPECT_EQ(timeAgo(fixed), "2 minutes ago");
}

}  // namespace
}  // namespace tandrel::studio
