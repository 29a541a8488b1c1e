// Status texts of a running turn.

#include "conversation/status/thread_status_text.h"

#include <QStringList>

namespace tandrel::chat {

QString formatGroupedStatusByteDigits(std::int64_t n) {
  // The magnitude as unsigned, so that the smallest value has digits too.
  const bool negative = n < 0;
  // Unsigned subtraction wraps to the magnitude: -5 gives 5, and the smallest 64-bit value gives
  // 9223372036854775808, which a signed negation could not hold.
  const auto magnitude = negative ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
  const QString digits = QString::number(magnitude);
  QString grouped;
  grouped.reserve(digits.size() + digits.size() / 3 + 1);
  if (negative) grouped += '-';
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: in 1234567 that is before index
    // 1 (six left) and index 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

QString formatStatusSecondCount(std::int64_t n) {
  return QString::number(n) + (n == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

QString formatStatusByteCount(std::int64_t n) { return formatGroupedStatusByteDigits(n) + QStringLiteral(" bytes"); }

std::int64_t clampedElapsedSeconds(async::Duration elapsed) {
  // The cast drops the fraction, so 1.9 seconds count as 1; a start ahead of the clock gives a
  // negative count, raised to 0.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  return seconds < 0 ? 0 : seconds;
}

std::int64_t elapsedStatusSeconds(const std::optional<Timestamp>& start) {
  if (!start) return 0;
  return clampedElapsedSeconds(async::Duration(async::now().micros() - start->micros()));
}

bool isCancellingThreadStatusText(const QString& text) {
  const QString word = text.trimmed().toLower();
  return word == u"cancelling" || word == u"canceling";
}

QString formatChatThreadStatusText(const QString& text, std::optional<std::int64_t> linesAdded,
                                   std::optional<std::int64_t> linesRemoved, std::optional<Timestamp> start,
                                   std::optional<std::int64_t> totalBytes) {
  // Line counts come first, then bytes, then seconds. With "Writing", 1,500 bytes give "Writing
  // 1,500 bytes", while 100 bytes fall through to the elapsed seconds.
  if (!linesAdded && !linesRemoved) {
    if (statusShowsBytes(totalBytes)) return text + ' ' + formatStatusByteCount(*totalBytes);
    const auto seconds = elapsedStatusSeconds(start);
    // During the first second the text stands alone.
    return seconds > 0 ? text + ' ' + formatStatusSecondCount(seconds) : text;
  }
  QStringList parts{text};
  // Presence decides, not size: a count of 0 still shows as "+0". With 1,200 added and 3 removed,
  // "Editing" becomes "Editing +1,200 -3".
  if (linesAdded) parts.push_back('+' + formatGroupedStatusByteDigits(*linesAdded));
  if (linesRemoved) parts.push_back('-' + formatGroupedStatusByteDigits(*linesRemoved));
  return parts.join(' ');
}

}  // namespace tandrel::chat
