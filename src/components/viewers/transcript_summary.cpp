/*
 * Reads times and speakers from segment elements, reduces them to a summary and formats the texts
 * a transcript page shows. The readers return nothing for data they can't use, so
 * summarizeTranscript skips that part of a segment and goes on with the next. The formatters work
 * on plain date-times and second counts, and share only a fixed locale.
 */
#include "components/viewers/transcript_summary.h"

#include "components/viewers/element_view_column.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace tandrel::studio {
namespace {

const QLocale& transcriptLocale() {
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}


// `one` is the whole singular text with its number, `many` only the unit. Zero takes the plural:
// "0 secs".
QString plural(qint64 count, const char* one, const char* many) {
  return count == 1 ? QString::fromLatin1(one) : QStringLiteral("%1 %2").arg(count).arg(QLatin1String(many));
}

}  // namespace

// Negative when the last timed segment is earlier than the first; formatTranscriptDuration shows
// that as 0.
std::optional<qint64> TranscriptMeta::durationSeconds() const {
  if (!start || !end) return std::nullopt;
  return start->secsTo(*end);
}

std::vector<VornElementPtr> transcriptSegments(const VornElement& root) { return root.getElementsByTagName("segment"); }

std::optional<QDateTime> transcriptSegmentTime(const VornElement& segment) {
  const auto text = elementString(segment, "time");
  if (!text) return std::nullopt;
  const auto trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // Text with "Z" or an offset keeps that zone in the result, so the header formatters convert to
  // local time before they split it.
  auto time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
  if (!time.isValid()) time = QDateTime::fromString(trimmed, Qt::ISODate);
  if (!time.isValid()) return std::nullopt;
  return time;
}

// With an "@", takes the first letters of up to two parts before it: "a.b.c@" gives "AB". Without
// one, takes the first character of the name. "U" stands in when nothing is left, as for "@x".
QString transcriptInitials(const QString& name) {
  QString initials;
  const auto at = name.indexOf(QLatin1Char('@'));
  if (at >= 0) {
    static const QRegularExpression separators(QStringLiteral("[-._ ]+"));
    const auto parts = name.left(at).split(separators, Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::min<qsizetype>(2, parts.size()); ++i) initials += parts[i].left(1);
    if (initials.isEmpty()) return QStringLiteral("U");
  } else {
    if (name.isEmpty()) return QStringLiteral("U");
    // The first character, whole even when it takes two code units.
    initials = name.left(name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1);
  }
  return initials.toUpper();
}

std::optional<TranscriptParticipant> transcriptParticipant(const VornElement& segment) {
  const auto raw = elementString(segment, "participant_name");
  if (!raw) return std::nullopt;
  const auto name = raw->trimmed();
  if (name.isEmpty()) return std::nullopt;
  const auto role = elementString(segment, "participant_role").value_or(QString()).trimmed().toLower();
  // A name without "@" counts as an agent whatever its role; the role decides only for names that
  // have one.
  const bool agent = !name.contains(QLatin1Char('@')) || role == QLatin1String("agent") ||
                     role == QLatin1String("assistant");
  return TranscriptParticipant{name, transcriptInitials(name), agent};
}

TranscriptMeta summarizeTranscript(const std::vector<VornElementPtr>& segments) {
  TranscriptMeta meta;
  for (const auto& segment : segments) {
    if (const auto time = transcriptSegmentTime(*segment)) {
      // Times are not sorted. With a single timed segment start and end are equal, and the
      // duration is 0.
      if (!meta.start) meta.start = time;
      meta.end = time;
    }
    if (auto participant = transcriptParticipant(*segment)) {
      // Speakers are told apart by name alone, so the role and initials of the first appearance
      // stay.
      const bool known = std::any_of(meta.participants.begin(), meta.participants.end(),
                                     [&](const auto& p) { return p.name == participant->name; });
      if (!known) meta.participants.push_back(std::move(*participant));
    }
  }
  return meta;
}

QString formatTranscriptHeaderDate(const QDateTime& time) {
  const auto local = time.toLocalTime().date();
  return QStringLiteral("%1 %2, %3")
      .arg(transcriptLocale().monthName(local.month(), QLocale::LongFormat))
      .arg(local.day())
      .arg(local.year());
}

QString formatTranscriptHeaderTime(const QDateTime& time) {
  // The fixed locale matters here: the replacements below expect its "AM" and "PM", turning "2:07
  // PM" into "2:07p".
  auto text = transcriptLocale().toString(time.toLocalTime().time(), QStringLiteral("h:mm AP"));
  text.replace(QLatin1String(" AM"), QLatin1String("a"));
  text.replace(QLatin1String(" PM"), QLatin1String("p"));
  return text;
}

// Each step cuts off the remainder: 3930 seconds are 65 whole minutes, which gives "1 hr 5 mins"
// without the last 30 seconds.
QString formatTranscriptDuration(qint64 seconds) {
  seconds = std::max<qint64>(0, seconds);
  if (seconds < 60) return plural(seconds, "1 sec", "secs");
  const qint64 minutes = seconds / 60;
  if (minutes < 60) return plural(minutes, "1 min", "mins");
  const qint64 hours = minutes / 60;
  const qint64 rest = minutes % 60;
  const auto hoursText = plural(hours, "1 hr", "hrs");
  if (rest == 0) return hoursText;
  return hoursText + QLatin1Char(' ') + plural(rest, "1 min", "mins");
}

// Hours are padded to two digits but not wrapped at a day. 187 seconds split into 0, 3 and 7:
// "00:03:07".
QString formatTranscriptTimecode(qint64 seconds) {
  seconds = std::max<qint64>(0, seconds);
  const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
  return QStringLiteral("%1:%2:%3").arg(two(seconds / 3600), two(seconds / 60 % 60), two(seconds % 60));
}

}  // namespace tandrel::studio
