#pragma once

// A UTC time point with microsecond precision: the one time type of wire
// records (QDateTime alone keeps milliseconds).

#include <QDateTime>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

class Timestamp final {
public:
  constexpr Timestamp() = default;
  [[nodiscard]] static constexpr Timestamp fromMicros(std::int64_t micros) {
    Timestamp t;
    t.micros_ = micros;
    return t;
  }
  [[nodiscard]] static constexpr Timestamp fromMillis(std::int64_t millis) {
    return fromMicros(millis * 1000);
  }
  // Wall-clock now (code that may run under a test clock uses async::now()).
  [[nodiscard]] static Timestamp systemNow();
  [[nodiscard]] static Timestamp fromQDateTime(const QDateTime& time);

  // ISO-8601 date or date-time: "2025-01-02", "2025-01-02T03:04:05",
  // "2025-01-02 03:04:05.123456789+02:00", "20250102T030405Z", years with a
  // sign and six digits. Fraction digits beyond microseconds are dropped. A
  // text without a zone designator is local time of this machine. Surrounding
  // whitespace is ignored. None when the text is not such a date.
  [[nodiscard]] static std::optional<Timestamp> parseIso8601(std::string_view text);
  // Like parseIso8601, but a text without a zone is read as UTC.
  [[nodiscard]] static std::optional<Timestamp> parseIso8601Utc(std::string_view text);

  [[nodiscard]] constexpr std::int64_t micros() const { return micros_; }
  // Milliseconds, rounded toward negative infinity.
  [[nodiscard]] constexpr std::int64_t millis() const {
    return micros_ >= 0 ? micros_ / 1000 : -((-micros_ + 999) / 1000);
  }
  [[nodiscard]] QDateTime toQDateTime() const;

  // "2025-03-04T05:06:07.089Z", or "…07.089123Z" when the microseconds are
  // not zero; years outside 0…9999 as a sign and six digits.
  [[nodiscard]] std::string toIso8601() const;

  constexpr auto operator<=>(const Timestamp&) const = default;

private:
  std::int64_t micros_ = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
[[nodiscard]] std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};
[[nodiscard]] CivilDate civilFromDays(std::int64_t days);

}  // namespace tandrel
