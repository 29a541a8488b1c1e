/*
 * Matches a legacy name against one pattern, turns its digits into a local date-time and writes
 * that back in the current form. The display function chains the two steps, and a failed parse
 * returns the name as it came.
 */
#include "components/viewers/transcript_file_name.h"

#include <QRegularExpression>

namespace tandrel::studio {

std::optional<QDateTime> parseLegacyTranscriptFileName(const QString& fileName) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?\.transcript$)"));
  const auto match = pattern.match(fileName);
  if (!match.hasMatch()) return std::nullopt;
  const auto field = [&](int group) { return match.captured(group).toInt(); };
  const QDate date(field(1), field(2), field(3));
  // Group 6 is absent in a name without seconds, such as "2024-03-05T14:07.transcript". A fraction
  // is matched but not captured, so it is dropped.
  const QTime time(field(4), field(5), match.hasCaptured(6) ? field(6) : 0);
  // Digits that name no real day or time ("2024-13-40T25:99") fit the
  // pattern but stand for no date-time; such a name is kept as it is.
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, Qt::LocalTime);
}

QString buildTranscriptFileName(const QDateTime& time) {
  const auto local = time.toLocalTime();
  const auto date = local.date();
  const int hour = local.time().hour();
  // Hours 0 and 12 both leave remainder 0 and are written as 12: 0 gives "12 AM", 14 gives "2 PM".
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
  return QStringLiteral("%1-%2-%3 %4-%5 %6.transcript")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(two(date.month()), two(date.day()))
      .arg(hour12)
      .arg(two(local.time().minute()), hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString formatTranscriptFileNameForDisplay(const QString& fileName) {
  const auto legacy = parseLegacyTranscriptFileName(fileName);
  return legacy ? buildTranscriptFileName(*legacy) : fileName;
}

}  // namespace tandrel::studio
