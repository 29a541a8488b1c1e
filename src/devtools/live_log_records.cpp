/*
 * Follows an event log and keeps its log records as searchable lines, up to a maximum count.
 * update() reads only events it has not seen, and starts over when the log is another one or has
 * been cleared. Lines get consecutive ids and leave only from the front, so an id leads straight
 * to its line. The lines passing the filter are kept as a second, ascending list of ids, which has
 * to be trimmed along with the records.
 */
#include "devtools/live_log_records.h"

#include "devtools/ansi.h"

#include <algorithm>

namespace tandrel::devtools {

std::vector<TextMatch> searchMatches(const QString& lowered, const QString& needle) {
  std::vector<TextMatch> matches;
  // An empty needle would match without advancing, and the loop below would not end.
  if (needle.isEmpty()) return matches;
  // Continues after the whole match, so matches do not overlap: "aa" in "aaa" is found once, at 0.
  for (qsizetype at = lowered.indexOf(needle); at >= 0; at = lowered.indexOf(needle, at + needle.size())) {
    matches.push_back({int(at), int(needle.size())});
  }
  return matches;
}

LiveLogRecords::Update LiveLogRecords::update(const RoomEventLog* log) {
  if (!log || log != log_ || log->clearCount() != clearCount_) {
    return rebuild(log);
  }
  Update update;
  const auto& entries = log->entries();
  for (std::size_t i = log->indexFrom(processed_); i < entries.size(); ++i) {
    read(*entries[i].event, update);
    ++processedCount_;
  }
  processed_ = log->nextSequence();
  dropOverCap(update);
  return update;
}

void LiveLogRecords::append(LogRecord record) {
  Update update;
  keep(std::move(record), update);
  dropOverCap(update);
}

void LiveLogRecords::dropOverCap(Update& update) {
  while (records_.size() > maxRecords_) {
    records_.pop_front();
    ++update.dropped;
  }
  if (update.dropped == 0) return;
  // With no records left, the next id lies above every shown one, so all of them are dropped.
  const std::uint64_t firstId = records_.empty() ? nextId_ : records_.front().id;
  while (shownFront_ < shown_.size() && shown_[shownFront_] < firstId) {
    ++shownFront_;
    ++update.shownDropped;
  }
  // Dropped ids are first only skipped and erased once they exceed half the list, which keeps the
  // cost per drop low: of 10 ids, 5 skipped stay and 6 are erased.
  if (shownFront_ > shown_.size() / 2) {
    shown_.erase(shown_.begin(), shown_.begin() + std::ptrdiff_t(shownFront_));
    shownFront_ = 0;
  }
}

LiveLogRecords::Update LiveLogRecords::rebuild(const RoomEventLog* log) {
  // nextId_ is not reset, so ids from before a rebuild find no line instead of a wrong one.
  log_ = log;
  records_.clear();
  shown_.clear();
  shownFront_ = 0;
  processed_ = 0;
  processedCount_ = 0;
  unreadable_ = 0;
  clearCount_ = log ? log->clearCount() : 0;
  Update update;
  if (log) {
    // log_ and clearCount_ already match here, so the nested update takes the incremental path and
    // does not rebuild again.
    processed_ = log->entries().empty() ? log->nextSequence() : log->entries().front().sequence;
    update = this->update(log);
  }
  update.rebuilt = true;
  return update;
}

void LiveLogRecords::read(const RoomEvent& event, Update& update) {
  const auto* log = dynamic_cast<const RoomLogEvent*>(&event);
  if (!log || log->type() != "otel.log") return;
  OtlpLogExport exported;
  try {
    // Parsed in full before any record is kept, so an unreadable event adds no lines, only to the
    // count.
    exported = OtlpLogExport::fromJson(log->data());
  } catch (const std::exception&) {
    ++unreadable_;
    return;
  }
  for (auto& resource : exported.resourceLogs) {
    for (auto& scope : resource.scopeLogs) {
      for (auto& record : scope.logRecords) keep(std::move(record), update);
    }
  }
}

void LiveLogRecords::keep(LogRecord record, Update& update) {
  LogLine line;
  line.id = nextId_++;
  // A body that is neither text nor null is kept as its JSON text, so the number 42 becomes "42".
  line.body = record.body.is_string() ? QString::fromStdString(record.body.get_ref<const std::string&>())
              : record.body.is_null() ? QString()
                                      : QString::fromStdString(record.body.dump());
  line.plain = ansiToPlainText(line.body);
  line.lowered = line.plain.toLower();
  // Moved only after the body has been read from it, and before passes(), which needs the severity
  // in the line.
  line.record = std::move(record);
  if (passes(line)) {
    shown_.push_back(line.id);
    ++update.shownAppended;
  }
  records_.push_back(std::move(line));
  ++update.appended;
}

bool LiveLogRecords::passes(const LogLine& line) const {
  return logLevelAccepts(level_, line.record.severity) && (needle_.isEmpty() || line.lowered.contains(needle_));
}

void LiveLogRecords::setFilter(LogLevelFilter level, const QString& search) {
  const QString needle = search.trimmed().toLower();
  // Compared after trimming and lower-casing, so going from "error" to " Error " causes no new
  // scan.
  if (level == level_ && needle == needle_) return;
  level_ = level;
  needle_ = needle;
  recomputeShown();
}

void LiveLogRecords::recomputeShown() {
  shown_.clear();
  shownFront_ = 0;
  for (const auto& line : records_) {
    if (passes(line)) shown_.push_back(line.id);
  }
}

const LogLine* LiveLogRecords::line(std::uint64_t id) const {
  if (records_.empty() || id < records_.front().id || id > records_.back().id) return nullptr;
  // Relies on the ids having no gaps: with 101 in front, id 105 is at index 4.
  return &records_[std::size_t(id - records_.front().id)];
}

}  // namespace tandrel::devtools
