/*
 * Turns a store's entries into the rows a list shows: pending deletions are left out, pending
 * renames applied, and the rest sorted newest first by times parsed from ISO text.
 * ThreadListPendingChanges carries the changes between calls, and confirmFrom retires those the
 * entries already reflect. Unreadable dates count as 0 instead of failing, so a bad entry still
 * gets a place. The remaining functions normalize paths, check typed names and word load errors.
 */
#include "conversation/threads/chat_thread_list_rules.h"

#include "core/errors.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <tuple>

namespace tandrel::chat {

namespace {

// The calendar forms of ISO-8601, basic and extended: year (4 to 6 digits,
// optionally signed), month, day; hours, minutes, seconds, a fraction; a
// zone "Z" or ±hh[[:]mm].
const QRegularExpression& isoDatePattern() {
  // threadListTime reads the groups by number: 1 to 3 date, 4 to 6 time, 7 fraction, 8 the whole
  // zone, 9 its sign, 10 and 11 its hours and minutes. A new capturing group would shift them.
  static const QRegularExpression pattern(QStringLiteral(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
  return pattern;
}

std::string trimmedText(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

// Gives milliseconds since the epoch, or 0 for text that does not match or names an impossible
// date or time.
std::int64_t threadListTime(std::string_view text) {
  const auto match = isoDatePattern().match(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  if (!match.hasMatch()) return 0;
  // Absent groups count as 0, so a date alone means midnight.
  const auto number = [&](int group) { return match.captured(group).isEmpty() ? 0 : match.captured(group).toInt(); };
  const QDate date(number(1), number(2), number(3));
  // Milliseconds from the fraction's first three digits (more are cut).
  const QString fraction = match.captured(7);
  // Padding on the right keeps the decimal place: ".5" becomes "500", and ".1239" is cut to 123.
  const int millis = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
  int hour = number(4);
  bool endOfDay = false;
  // QTime rejects hour 24, so exact end of day becomes midnight of the next day:
  // "2024-02-28T24:00" is 29 February 00:00. "24:01" stays invalid and gives 0.
  if (hour == 24 && number(5) == 0 && number(6) == 0 && millis == 0) {
    hour = 0;
    endOfDay = true;
  }
  const QTime time(hour, number(5), number(6), millis);
  if (!date.isValid() || !time.isValid()) return 0;
  const QDate day = endOfDay ? date.addDays(1) : date;
  QDateTime at;
  // Text without a zone is read in the machine's local time. A signed zone becomes seconds:
  // "-05:30" is (5 * 60 + 30) * 60 = 19800, negated.
  if (match.captured(8).isEmpty()) {
    at = QDateTime(day, time, Qt::LocalTime);
  } else if (match.captured(9).isEmpty()) {
    at = QDateTime(day, time, Qt::UTC);
  } else {
    const int offset = (number(10) * 60 + number(11)) * 60;
    at = QDateTime(day, time, QTimeZone(match.captured(9) == u"-" ? -offset : offset));
  }
  return at.isValid() ? at.toMSecsSinceEpoch() : 0;
}

bool threadListEntryBefore(const ThreadListEntry& a, const ThreadListEntry& b) {
  const auto sortTime = [](const ThreadListEntry& e) {
    // The creation time stands in only for a blank modification time; one that is present but
    // unreadable sorts as 0.
    if (!trimmedText(e.modifiedAt).empty()) return threadListTime(e.modifiedAt);
    if (!trimmedText(e.createdAt).empty()) return threadListTime(e.createdAt);
    return std::int64_t{0};
  };
  const auto created = [](const ThreadListEntry& e) { return threadListTime(e.createdAt); };
  const auto ta = sortTime(a);
  const auto tb = sortTime(b);
  if (ta != tb) return ta > tb;
  const auto ca = created(a);
  const auto cb = created(b);
  if (ca != cb) return ca > cb;
  // Code units: the paths as UTF-16, as the list compares them.
  return QString::fromStdString(a.path) < QString::fromStdString(b.path);
}

void ThreadListPendingChanges::confirmFrom(const std::vector<ThreadListEntry>& entries) {
  std::map<std::string, const ThreadListEntry*> byPath;
  for (const auto& entry : entries) byPath[entry.path] = &entry;
  // A rename is confirmed only by an entry with exactly the requested name, so it stays while the
  // path is missing. A deletion is confirmed by the path's absence.
  std::erase_if(renames, [&](const auto& rename) {
    const auto it = byPath.find(rename.first);
    return it != byPath.end() && it->second->name == rename.second;
  });
  std::erase_if(deletions, [&](const std::string& path) { return !byPath.contains(path); });
}

std::vector<ThreadListEntry> displayedThreadListEntries(const std::vector<ThreadListEntry>& entries,
                                                        const ThreadListPendingChanges& pending) {
  std::vector<ThreadListEntry> shown;
  shown.reserve(entries.size());
  for (const auto& entry : entries) {
    if (pending.deletions.contains(entry.path)) continue;
    const auto rename = pending.renames.find(entry.path);
    // The entry's own modifiedAt is passed on, not the current time, so a pending rename brings no
    // newer sort time.
    shown.push_back(rename == pending.renames.end() ? entry : entry.renamed(rename->second, entry.modifiedAt));
  }
  std::stable_sort(shown.begin(), shown.end(), threadListEntryBefore);
  return shown;
}

std::optional<QString> threadNameError(const QString& value) {
  if (value.trimmed().isEmpty()) return QStringLiteral("Please enter a name.");
  return std::nullopt;
}

// No value means there is nothing to send: no result, a blank name or an unchanged one. With
// "Plan" displayed, " Plan " trims to the same name and gives none.
std::optional<std::string> threadRenameTarget(const std::optional<QString>& result, const std::string& displayedName) {
  if (!result) return std::nullopt;
  const std::string name = result->trimmed().toStdString();
  if (name.empty() || name == displayedName) return std::nullopt;
  return name;
}

std::string threadListErrorText(const std::exception_ptr& error) {
  if (const auto* state = errorAs<StateError>(error)) return std::string("Bad state: ") + state->what();
  if (const auto* argument = errorAs<ArgumentError>(error)) {
    return "Invalid argument(s) (" + argument->name() + "): " + argument->what();
  }
  return failureTextForm(error);
}

// Missing and blank paths both become no value, so callers can compare results directly.
std::optional<std::string> normalizedSelectedThreadPath(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::string clean = trimmedText(*path);
  if (clean.empty()) return std::nullopt;
  return clean;
}

}  // namespace tandrel::chat
