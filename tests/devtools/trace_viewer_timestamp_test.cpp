// The telemetry views' timestamp text with the zone and locale pinned
// (UTC, en_US) before the formatter is first built.

#include "devtools/trace_viewer_timestamp.h"

#include <QTimeZone>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

class PinnedZoneAndLocale final : public ::testing::Environment {
public:
  void SetUp() override {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en", "US"), status);
  }
};
[[maybe_unused]] auto* const kPinned = ::testing::AddGlobalTestEnvironment(new PinnedZoneAndLocale);

TEST(TraceViewerTimestampTest, FormatsTheInstantToTheMillisecond) {
  const struct {
    std::int64_t nanos;
    const char* text;
  } cases[] = {
      {0, "Thursday, January 1, 1970 12:00:00.000 AM"},
      {1'700'000'000'123'456'789, "Tuesday, November 14, 2023 10:13:20.123 PM"},
      // Microseconds are truncated, then shown to the millisecond.
      {999'999, "Thursday, January 1, 1970 12:00:00.000 AM"},
      {1'000'000, "Thursday, January 1, 1970 12:00:00.001 AM"},
      {-1'000'000'000, "Wednesday, December 31, 1969 11:59:59.000 PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatTraceViewerTimestampFromUnixNano(c.nanos), c.text) << c.nanos;
  EXPECT_EQ(formatTraceViewerTimestamp(QDateTime::fromMSecsSinceEpoch(86'400'000 + 5, QTimeZone::utc())),
            "Friday, January 2, 1970 12:00:00.005 AM");
}

}  // namespace
}  // namespace tandrel::devtools
