/*
 * Checks the conversion between transcript file names and local times. Legacy names with an
 * ISO-like date and time are parsed into a QDateTime and shown in a 12-hour form, and new names
 * are built in that same form. A name that does not match the legacy pattern in full yields no
 * time and is shown as it is.
 */
#include "components/viewers/transcript_file_name.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// The hour goes to a 12-hour clock without a leading zero and the colon becomes a hyphen: 14:07
// gives "2-07 PM", 00:05 gives "12-05 AM" and 12:00 gives "12-00 PM". Seconds and fractions are
// dropped, while the year keeps its four digits, as in "0999".
TEST(TranscriptFileNameTest, LegacyNamesAreShownInTheCurrentForm) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"2024-03-05T14:07:33.123.transcript", "2024-03-05 2-07 PM.transcript"},
      {"2024-03-05T14:07:33.transcript", "2024-03-05 2-07 PM.transcript"},
      {"2024-03-05T14:07.transcript", "2024-03-05 2-07 PM.transcript"},
      {"2024-03-05T00:05.transcript", "2024-03-05 12-05 AM.transcript"},
      {"2024-03-05T12:00.transcript", "2024-03-05 12-00 PM.transcript"},
      {"2024-12-31T11:59:59.transcript", "2024-12-31 11-59 AM.transcript"},
      {"0999-01-02T09:30.transcript", "0999-01-02 9-30 AM.transcript"},
      // Not the legacy form: shown unchanged.
      {"2024-03-05T14:07:33Z.transcript", "2024-03-05T14:07:33Z.transcript"},
      {"2024-03-05 2-07 PM.transcript", "2024-03-05 2-07 PM.transcript"},
      {"notes/2024-03-05T14:07.transcript", "notes/2024-03-05T14:07.transcript"},
      {"2024-03-05T14:07.transcript.bak", "2024-03-05T14:07.transcript.bak"},
      {"2024-3-05T14:07.transcript", "2024-3-05T14:07.transcript"},
      {"2024-03-05T14:07:33.transcripts", "2024-03-05T14:07:33.transcripts"},
      {"meeting.transcript", "meeting.transcript"},
      {"", ""},
      // Digits that name no day or time are not a date-time.
      {"2024-13-40T25:99.transcript", "2024-13-40T25:99.transcript"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatTranscriptFileNameForDisplay(QString::fromUtf8(c.name)), QString::fromUtf8(c.shown))
        << c.name;
  }
}

TEST(TranscriptFileNameTest, ParsesTheFieldsAsLocalTime) {
  const auto parsed = parseLegacyTranscriptFileName("2024-03-05T14:07:33.999.transcript");
  ASSERT_TRUE(parsed.has_value());
  // The fraction is cut off, not rounded: 33.999 seconds parse as 33.
  EXPECT_EQ(*parsed, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 33), Qt::LocalTime));
  // QDateTime's equality compares moments, so a value held in another time spec could still be
  // equal; the spec needs its own check.
  EXPECT_EQ(parsed->timeSpec(), Qt::LocalTime);

  const auto noSeconds = parseLegacyTranscriptFileName("2024-03-05T14:07.transcript");
  ASSERT_TRUE(noSeconds.has_value());
  EXPECT_EQ(noSeconds->time(), QTime(14, 7, 0));

  EXPECT_FALSE(parseLegacyTranscriptFileName("2024-03-05T14:07:33Z.transcript").has_value());
}

// 23:09:58 becomes "11-09 PM": the seconds are cut, not rounded up to 11-10.
TEST(TranscriptFileNameTest, BuildsFromLocalTimeAndDropsSeconds) {
  const QDateTime local(QDate(2026, 7, 1), QTime(23, 9, 58), Qt::LocalTime);
  EXPECT_EQ(buildTranscriptFileName(local), "2026-07-01 11-09 PM.transcript");
  // A time given in UTC is written as the local time it is.
  const auto utc = local.toUTC();
  EXPECT_EQ(buildTranscriptFileName(utc), "2026-07-01 11-09 PM.transcript");
}

}  // namespace
}  // namespace tandrel::studio
