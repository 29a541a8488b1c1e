/*
 * Converts between microseconds since 1970 in UTC, Qt date-times, calendar dates and ISO-8601
 * text. Both public parse methods share parse(), which walks the text once with a Cursor, turns
 * the date into days with daysFromCivil and then applies the given offset or the machine's zone.
 * toIso8601 goes the other way: it splits the count into days, seconds and fraction and gets the
 * date from civilFromDays. The two calendar functions undo each other, so a change to one needs
 * the matching change in the other.
 */
#include "core/timestamp.h"

#include <QTimeZone>

#include <cctype>
#include <chrono>
#include <cstdio>

namespace tandrel {

// Counts years from March, so a leap day comes last in its year and needs no special case. An era
// is 400 years or 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For
// 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468
// is 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Integer division rounds toward zero, so negative years are shifted first: y = -1 gives era -1
  // and yoe 399, which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Undoes daysFromCivil with the same March-based years. Day 0 gives era 4, doe 135080, yoe 369,
// doy 306 and mp 10, hence month 1, day 1; the year 1969 goes up by one because January and
// February belong to the next calendar year.
CivilDate civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days before dividing: doe 1460, the leap day ending the first
  // four years, gives 1459 / 365 = 3 and not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

Timestamp Timestamp::systemNow() {
  using namespace std::chrono;
  return fromMicros(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

Timestamp Timestamp::fromQDateTime(const QDateTime& time) {
  return fromMillis(time.toMSecsSinceEpoch());
}

// Goes through millis(), so the microseconds below a millisecond are lost.
QDateTime Timestamp::toQDateTime() const {
  return QDateTime::fromMSecsSinceEpoch(millis(), QTimeZone::utc());
}

namespace {

// A reading position in the text. peek() gives '\0' at the end, so callers can test for a
// character or digit without a bounds check of their own.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  [[nodiscard]] bool atEnd() const { return i >= s.size(); }
  [[nodiscard]] char peek() const { return atEnd() ? '\0' : s[i]; }
  bool take(char c) {
    if (peek() == c) { ++i; return true; }
    return false;
  }
  // Exactly n digits.
  bool digits(int n, std::int64_t& out) {
    std::int64_t v = 0;
    for (int k = 0; k < n; ++k) {
      // On failure i may already have passed some digits while `out` is untouched, so the caller
      // has to give up rather than try another form from here.
      if (atEnd() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
      v = v * 10 + (s[i++] - '0');
    }
    out = v;
    return true;
  }
};

std::optional<Timestamp> parse(std::string_view text, bool noZoneIsLocal) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  Cursor c{text};
  std::int64_t year = 0, month = 0, day = 0;
  int sign = 1;
  // The sign is what announces a six-digit year; without it, "20250102" reads as year 2025
  // followed by month and day.
  if (c.peek() == '+' || c.peek() == '-') {
    sign = c.peek() == '-' ? -1 : 1;
    ++c.i;
    if (!c.digits(6, year)) return std::nullopt;
  } else if (!c.digits(4, year)) {
    return std::nullopt;
  }
  year *= sign;
  bool dashed = c.take('-');
  if (!c.digits(2, month)) return std::nullopt;
  // The first dash decides for both: "2025-01-02" and "20250102" pass, "2025-0102" does not.
  if (dashed && !c.take('-')) return std::nullopt;
  if (!c.digits(2, day)) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;

  std::int64_t hour = 0, minute = 0, second = 0, micros = 0;
  bool hasZone = false;
  std::int64_t offsetMinutes = 0;
  if (!c.atEnd()) {
    if (!(c.take('T') || c.take('t') || c.take(' '))) return std::nullopt;
    if (!c.digits(2, hour)) return std::nullopt;
    bool colon = c.take(':');
    if (colon || std::isdigit(static_cast<unsigned char>(c.peek()))) {
      if (!c.digits(2, minute)) return std::nullopt;
      bool colon2 = c.take(':');
      if (colon2 || std::isdigit(static_cast<unsigned char>(c.peek()))) {
        if (!c.digits(2, second)) return std::nullopt;
        if (c.take('.') || c.take(',')) {
          int count = 0;
          std::int64_t frac = 0;
          while (std::isdigit(static_cast<unsigned char>(c.peek()))) {
            // Digits after the sixth are consumed but not added, so ".123456789" gives 123456.
            // Shorter fractions are scaled up below: ".5" becomes 500000.
            if (count < 6) frac = frac * 10 + (c.peek() - '0');
            ++count;
            ++c.i;
          }
          if (count == 0) return std::nullopt;
          for (int k = count; k < 6; ++k) frac *= 10;
          micros = frac;
        }
      } else if (colon2) {
        return std::nullopt;
      }
    } else if (colon) {
      return std::nullopt;
    }
    if (c.take('Z') || c.take('z')) {
      hasZone = true;
    } else if (c.peek() == '+' || c.peek() == '-') {
      int zsign = c.peek() == '-' ? -1 : 1;
      ++c.i;
      std::int64_t oh = 0, om = 0;
      if (!c.digits(2, oh)) return std::nullopt;
      c.take(':');
      if (!c.atEnd() && !c.digits(2, om)) return std::nullopt;
      hasZone = true;
      offsetMinutes = zsign * (oh * 60 + om);
    }
    if (!c.atEnd()) return std::nullopt;
  }
  if (hour > 24 || minute > 59 || second > 59) return std::nullopt;

  const std::int64_t days = daysFromCivil(year, unsigned(month), unsigned(day));
  std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
  if (hasZone) {
    // The offset is how far local time is ahead of UTC, so it is subtracted: 03:04:05+02:00 is
    // 01:04:05 UTC.
    secs -= offsetMinutes * 60;
  } else if (noZoneIsLocal) {
    // Let Qt resolve the machine's zone rules for that wall-clock time.
    QDateTime local(QDate(int(year), int(month), int(day)),
                    QTime(int(hour % 24), int(minute), int(second)), Qt::LocalTime);
    // QTime has no hour 24, so midnight of the given day is moved on by one calendar day. This
    // reaches the next midnight even when a clock change makes the day 23 or 25 hours long.
    if (hour == 24) local = local.addDays(1);
    if (!local.isValid()) return std::nullopt;
    secs = local.toSecsSinceEpoch();
  }
  // Six-digit years reach past what 64-bit microseconds hold; keep to
  // 100 000 000 days either side of 1970, as date types conventionally do.
  constexpr std::int64_t kMaxSeconds = 8'640'000'000'000;
  // Must come before the multiplication: the limit gives 8.64e18 microseconds, which still fits in
  // 64 bits, while year 999999 would not.
  if (secs > kMaxSeconds || secs < -kMaxSeconds) return std::nullopt;
  return Timestamp::fromMicros(secs * 1000000 + micros);
}

}  // namespace

std::optional<Timestamp> Timestamp::parseIso8601(std::string_view text) { return parse(text, true); }
std::optional<Timestamp> Timestamp::parseIso8601Utc(std::string_view text) {
  return parse(text, false);
}

std::string Timestamp::toIso8601() const {
  // Rounds down so that the fraction is not negative before 1970. For -1 microsecond, secs is -1,
  // frac 999999, days -1 and rem 86399, printed as 1969-12-31T23:59:59.999999Z.
  std::int64_t secs = micros_ >= 0 ? micros_ / 1000000 : -((-micros_ + 999999) / 1000000);
  std::int64_t frac = micros_ - secs * 1000000;
  std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  std::int64_t rem = secs - days * 86400;
  CivilDate d = civilFromDays(days);
  char buf[64];
  int n;
  if (d.year >= 0 && d.year <= 9999) {
    n = std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(d.year));
  } else {
    n = std::snprintf(buf, sizeof buf, "%c%06lld", d.year < 0 ? '-' : '+',
                      static_cast<long long>(d.year < 0 ? -d.year : d.year));
  }
  n += std::snprintf(buf + n, sizeof buf - size_t(n), "-%02u-%02uT%02lld:%02lld:%02lld.%03lld", d.month,
                     d.day, static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                     static_cast<long long>(rem % 60), static_cast<long long>(frac / 1000));
  if (frac % 1000 != 0) {
    n += std::snprintf(buf + n, sizeof buf - size_t(n), "%03lld", static_cast<long long>(frac % 1000));
  }
  buf[n++] = 'Z';
  return std::string(buf, size_t(n));
}

}  // namespace tandrel
