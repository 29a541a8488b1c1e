#pragma once

// What the live log viewer shows, without its widgets: the log records read
// from the "otel.log" events of a RoomEventLog, in arrival order, read
// incrementally (only the events after the last sequence read), and the rows
// that pass the level filter and the search.
//
// `update` follows the log: another log or a new clear count start over
// from what the log holds; otherwise only the events after the last one
// read are read (those the log's cap dropped unread are gone). An event whose
// export cannot be read is counted, skipped and never read again. The
// records are capped like the log (oldest first).

#include "devtools/log_level_filter.h"
#include "devtools/otlp_records.h"
#include "devtools/room_event_log.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tandrel::devtools {

struct LogLine {
  std::uint64_t id = 0;  // 0, 1, 2, … in arrival order, never reused
  LogRecord record;
  QString body;   // as it arrived: the text, or the JSON of another value
  QString plain;  // without terminal sequences, for the search and copying
  QString lowered;
};

// A match of the search in a line's plain text: [start, start + length).
struct TextMatch {
  int start = 0;
  int length = 0;
  friend bool operator==(const TextMatch&, const TextMatch&) = default;
};

// Non-overlapping matches of `needle` (already trimmed and lower-cased) in
// `lowered`, from the left.
[[nodiscard]] std::vector<TextMatch> searchMatches(const QString& lowered, const QString& needle);

class LiveLogRecords final {
public:
  static constexpr std::size_t kMaxRecords = 50'000;

  struct Update {
    bool rebuilt = false;
    std::size_t appended = 0;  // records
    std::size_t dropped = 0;   // oldest records let go for the cap
    // The same for the shown rows: gone at the front, added at the end.
    std::size_t shownDropped = 0;
    std::size_t shownAppended = 0;
  };

  explicit LiveLogRecords(std::size_t maxRecords = kMaxRecords) : maxRecords_(maxRecords) {}

  Update update(const RoomEventLog* log);
  // Empties the records and reads the whole log again.
  Update rebuild(const RoomEventLog* log);
  // A record made without an export (stored rows read straight into
  // records), kept as if it had been read from one: it gets the next id,
  // is shown when it passes the filter, and the cap holds. Records added so
  // follow no log: `update` with a log starts over from that log.
  void append(LogRecord record);

  [[nodiscard]] const std::deque<LogLine>& records() const { return records_; }
  // The sequence of the next event to read (the Part's processed count, in
  // sequences of the log).
  [[nodiscard]] std::uint64_t processedSequence() const { return processed_; }
  // Events read (or skipped) since the last rebuild, whatever their type.
  [[nodiscard]] std::uint64_t processedCount() const { return processedCount_; }
  [[nodiscard]] std::size_t unreadableCount() const { return unreadable_; }

  // The filter; changing it recomputes the shown rows.
  void setFilter(LogLevelFilter level, const QString& search);
  [[nodiscard]] LogLevelFilter level() const { return level_; }
  // Trimmed and lower-cased.
  [[nodiscard]] const QString& needle() const { return needle_; }
  [[nodiscard]] bool passes(const LogLine& line) const;
  // Ids of the lines that pass, in order.
  [[nodiscard]] std::span<const std::uint64_t> shown() const {
    return std::span<const std::uint64_t>(shown_).subspan(shownFront_);
  }
  // The line of an id still held, or null.
  [[nodiscard]] const LogLine* line(std::uint64_t id) const;

private:
  void read(const RoomEvent& event, Update& update);
  void keep(LogRecord record, Update& update);
  void dropOverCap(Update& update);
  void recomputeShown();

  std::size_t maxRecords_;
  const RoomEventLog* log_ = nullptr;
  std::uint64_t clearCount_ = 0;
  std::uint64_t processed_ = 0;
  std::uint64_t processedCount_ = 0;
  std::size_t unreadable_ = 0;
  std::deque<LogLine> records_;
  std::uint64_t nextId_ = 0;
  LogLevelFilter level_ = LogLevelFilter::all;
  QString needle_;
  std::vector<std::uint64_t> shown_;
  std::size_t shownFront_ = 0;  // entries of shown_ before this are dropped
};

}  // namespace tandrel::devtools
