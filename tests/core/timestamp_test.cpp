/*
 * Checks that ISO 8601 text becomes a point in time and is written back in one normal UTC form.
 * Each accepted text is parsed and compared with its rewritten form, while refused texts must give
 * no value instead of throwing. Text without a zone is read as local time or as UTC depending on
 * the parser called, so one test switches the process's time zone. The day arithmetic is checked
 * by itself.
 */
#include "core/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tandrel {
namespace {

TEST(Timestamp, ParsesIso8601Forms) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: not a date
  };
  // An offset is subtracted to reach UTC: 03:04:05-0130 becomes 04:34:05. Fractions are written
  // with three digits when they are whole milliseconds, else with six, and digits past the sixth
  // are cut, not rounded.
  const Case cases[] = {
      {"2025-01-02T03:04:05Z", "2025-01-02T03:04:05.000Z"},
      {"2025-01-02T03:04:05+02:00", "2025-01-02T01:04:05.000Z"},
      {"2025-01-02T03:04:05-0130", "2025-01-02T04:34:05.000Z"},
      {"2025-03-04T05:06:07.089123Z", "2025-03-04T05:06:07.089123Z"},
      {"2025-03-04T05:06:07.1Z", "2025-03-04T05:06:07.100Z"},
      {"2025-03-04T05:06:07.123456789Z", "2025-03-04T05:06:07.123456Z"},
      {"2025-03-04 05:06Z", "2025-03-04T05:06:00.000Z"},
      {"20250304T050607Z", "2025-03-04T05:06:07.000Z"},
      {"  2025-03-04T05:06:07Z ", "2025-03-04T05:06:07.000Z"},
      {"+012025-03-04T05:06:07Z", "+012025-03-04T05:06:07.000Z"},
      {"1969-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999Z"},
      {"+275760-09-13T00:00:00Z", "+275760-09-13T00:00:00.000Z"},
      {"-271821-04-20T00:00:00Z", "-271821-04-20T00:00:00.000Z"},
      // Beyond 100 000 000 days from 1970 (and beyond 64-bit microseconds).
      {"+275760-09-13T00:00:01Z", nullptr},
      {"+999999-01-01T00:00:00Z", nullptr},
      {"-999999-01-01T00:00:00Z", nullptr},
      {"not a date", nullptr},
      {"2025-13-01T00:00:00Z", nullptr},
      {"2025-01-02T03:04:05Q", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto t = Timestamp::parseIso8601(c.text);
    if (!c.written) {
      EXPECT_FALSE(t.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_EQ(t->toIso8601(), c.written) << c.text;
  }
}

TEST(Timestamp, TextWithoutZoneIsLocalTime) {
  const char* old = std::getenv("TZ");
  // The value is copied because the pointer from getenv may not survive the setenv below.
  std::string saved = old ? old : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  // New York is five hours behind UTC in January, so 03:04:05 there is 08:04:05Z.
  auto t = Timestamp::parseIso8601("2025-01-02T03:04:05");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->toIso8601(), "2025-01-02T08:04:05.000Z");
  EXPECT_EQ(Timestamp::parseIso8601Utc("2025-01-02T03:04:05")->toIso8601(), "2025-01-02T03:04:05.000Z");
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  // The C library has to reread TZ, or later tests would still run in New York time.
  tzset();
}

TEST(Timestamp, CivilDaysRoundTrip) {
  // The values cover a negative year, both sides of 1970 and 9999-12-31, which is day 2932896.
  for (std::int64_t d : {-800000LL, -1LL, 0LL, 1LL, 19000LL, 2932896LL}) {
    auto c = civilFromDays(d);
    EXPECT_EQ(daysFromCivil(c.year, c.month, c.day), d);
  }
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
  // One microsecond before the epoch rounds down to -1 ms; plain integer division would give 0.
  EXPECT_EQ(Timestamp::fromMicros(-1).millis(), -1);
}

}  // namespace
}  // namespace tandrel
