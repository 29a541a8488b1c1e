#pragma once

// The one growing list of room events of a room visit: the developer log
// listener appends, the telemetry viewers read. Each event gets a sequence
// number (0, 1, 2, … in append order, never reused), so a viewer reads
// "everything after the last sequence it saw" and learns how many events it
// missed when the oldest ones were dropped. The list is capped (events and
// an estimate of their data size): past the cap the oldest go first. Only
// the console's "Clear Logs" removes events otherwise; it counts clears,
// and viewers start over on a new count.

#include "core/change_emitter.h"
#include "tandrel/room/room_events.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace tandrel::devtools {

struct RoomEventLogLimits {
  std::size_t maxEvents = 50'000;
  std::size_t maxBytes = std::size_t(64) << 20;
};

class RoomEventLog final : public ChangeEmitter {
public:
  using Limits = RoomEventLogLimits;
  struct Entry {
    std::uint64_t sequence = 0;
    RoomEventPtr event;
    std::size_t bytes = 0;
  };

  explicit RoomEventLog(Limits limits = {}) : limits_(limits) {}

  void append(RoomEventPtr event);
  // Removes the "otel.log" events.
  void clearLogs();

  [[nodiscard]] const std::deque<Entry>& entries() const { return entries_; }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::size_t byteSize() const { return bytes_; }
  // The sequence the next event gets: the number of events ever appended.
  [[nodiscard]] std::uint64_t nextSequence() const { return nextSequence_; }
  // Below this, events were dropped by the cap (cleared ones don't count).
  [[nodiscard]] std::uint64_t firstKeptSequence() const { return firstKept_; }
  [[nodiscard]] std::uint64_t clearCount() const { return clearCount_; }
  // The position in `entries()` of the first event of sequence `sequence`
  // or later.
  [[nodiscard]] std::size_t indexFrom(std::uint64_t sequence) const;

  // Why the log stream stopped, while it is stopped; the listener sets it.
  void setStreamEnded(std::optional<QString> error);
  [[nodiscard]] const std::optional<QString>& streamEnded() const { return streamEnded_; }

  // What an event's data is reckoned to hold, for the cap.
  [[nodiscard]] static std::size_t estimatedBytes(const RoomEvent& event);

private:
  void dropOldest();

  Limits limits_;
  std::deque<Entry> entries_;
  std::size_t bytes_ = 0;
  std::uint64_t nextSequence_ = 0;
  std::uint64_t firstKept_ = 0;
  std::uint64_t clearCount_ = 0;
  std::optional<QString> streamEnded_;
};

}  // namespace tandrel::devtools
