#pragma once

// Reads a RoomEventLog incrementally for a telemetry viewer: each event
// once, in order, only those appended since the last read. Another log (or
// none) starts over from what that log holds. Clearing the logs removes no
// trace or metric events, so it is read on as before; events the log's cap
// dropped before they were read are gone.

#include "devtools/room_event_log.h"

#include <cstdint>

namespace tandrel::devtools {

class RoomEventCursor final {
public:
  // Whether the reader must start over: `log` is another log than the last.
  [[nodiscard]] bool startsOver(const RoomEventLog* log) const { return log != log_ || !started_; }

  // Calls `read` with every event not read yet (all of them after a start
  // over, which `restart` reports first).
  template <class Restart, class Read>
  void readNew(const RoomEventLog* log, Restart&& restart, Read&& read) {
    if (startsOver(log)) {
      log_ = log;
      started_ = true;
      processed_ = 0;
      processedCount_ = 0;
      restart();
    }
    if (!log) return;
    const auto& entries = log->entries();
    for (std::size_t i = log->indexFrom(processed_); i < entries.size(); ++i) {
      ++processedCount_;
      read(*entries[i].event);
    }
    processed_ = log->nextSequence();
  }

  // The sequence of the next event to read.
  [[nodiscard]] std::uint64_t processedSequence() const { return processed_; }
  // Events read since the last start over, whatever their type.
  [[nodiscard]] std::uint64_t processedCount() const { return processedCount_; }

private:
  const RoomEventLog* log_ = nullptr;
  bool started_ = false;
  std::uint64_t processed_ = 0;
  std::uint64_t processedCount_ = 0;
};

}  // namespace tandrel::devtools
