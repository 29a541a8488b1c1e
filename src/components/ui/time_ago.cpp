/*
 * Turns the distance between a timestamp and the current clock into a phrase, using the largest
 * unit that fits and mirroring the same steps for future times.
 */
#include "components/ui/time_ago.h"

#include "async/clock.h"

#include <cstdint>

namespace tandrel::studio {
namespace {

QString phrase(std::int64_t n, const char* singular, const char* plural) {
  return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? singular : plural));
}

}  // namespace

QString timeAgo(const Timestamp& time) {
  // Positive means past. Division truncates toward zero, so 90 minutes ahead gives hours = -1 and
  // days = 0, hence "in 1 hour".
  const std::int64_t d = async::now().micros() - time.micros();
  const std::int64_t days = d / 86'400'000'000LL;
  const std::int64_t hours = d / 3'600'000'000LL;
  const std::int64_t minutes = d / 60'000'000LL;
  const std::int64_t seconds = d / 1'000'000LL;

  QString text;
  // The day limits are strict: 7 days stay "7 days" and 8 become "1 week"; 365 days read "12
  // months" and 366 "1 year".
  if (days > 365) {
    text = phrase(days / 365, "year", "years");
  } else if (days > 30) {
    text = phrase(days / 30, "month", "months");
  } else if (days > 7) {
    text = phrase(days / 7, "week", "weeks");
  } else if (days > 0) {
    text = phrase(days, "day", "days");
  } else if (hours > 0) {
    text = phrase(hours, "hour", "hours");
  } else if (minutes > 0) {
    text = phrase(minutes, "minute", "minutes");
  } else if (days < -365) {
    text = phrase(-days / 365, "year", "years");
  } else if (days < -30) {
    text = phrase(-days / 30, "month", "months");
  } else if (days < -7) {
    text = phrase(-days / 7, "week", "weeks");
  } else if (days < 0) {
    text = phrase(-days, "day", "days");
  } else if (hours < 0) {
    text = phrase(-hours, "hour", "hours");
  } else if (minutes < 0) {
    text = phrase(-minutes, "minute", "minutes");
  } else if (seconds > -5 && seconds < 5) {
    // Returns directly, because this phrase takes neither "ago" nor "in".
    return QStringLiteral("just now");
  } else {
    text = phrase(seconds < 0 ? -seconds : seconds, "second", "seconds");
  }
  return seconds >= 0 ? text + QStringLiteral(" ago") : QStringLiteral("in ") + text;
}

}  // namespace tandrel::studio
