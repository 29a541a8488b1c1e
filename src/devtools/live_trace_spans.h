#pragma once

// The live trace viewer's state without its widgets: the spans of the
// "otel.trace" events of a room event list, read incrementally. Every span
// of every scope of every resource is added in document order; an update
// reports whether any add changed the collection (an unchanged re-send
// does not). An event whose export cannot be read is counted, skipped and
// not read again.

#include "devtools/room_event_cursor.h"
#include "devtools/span_collection.h"

#include <cstddef>
#include <cstdint>

namespace tandrel::devtools {

class LiveTraceSpans final {
public:
  // Reads what arrived since the last update (everything, for another log).
  // True when the collection changed or was started over.
  bool update(const RoomEventLog* log);

  [[nodiscard]] const SpanCollection& collection() const { return collection_; }
  [[nodiscard]] std::uint64_t processedCount() const { return cursor_.processedCount(); }
  [[nodiscard]] std::size_t unreadableCount() const { return unreadable_; }

  // Adds the spans of one event; true when any add changed the collection.
  bool read(const RoomEvent& event);

private:
  RoomEventCursor cursor_;
  SpanCollection collection_;
  std::size_t unreadable_ = 0;
};

}  // namespace tandrel::devtools
