#pragma once

// The live metrics viewer's state without its widgets: the accumulator fed
// with the "otel.metric" events of a room event list, each event once. An
// event whose export cannot be read is counted, skipped and not read again.

#include "devtools/live_metric_accumulator.h"
#include "devtools/room_event_cursor.h"

#include <cstddef>
#include <cstdint>

namespace tandrel::devtools {

class LiveMetricsState final {
public:
  // Feeds the events not fed yet (all of them, from an empty accumulator,
  // for another log); true when a data point was added or it started over.
  bool processPendingEvents(const RoomEventLog* log);
  // Empties the accumulator and feeds every event of `log`.
  void rebuildMetrics(const RoomEventLog* log);

  [[nodiscard]] const LiveMetricAccumulator& accumulator() const { return accumulator_; }
  [[nodiscard]] std::uint64_t processedCount() const { return cursor_.processedCount(); }
  [[nodiscard]] std::size_t unreadableCount() const { return unreadable_; }

private:
  RoomEventCursor cursor_;
  LiveMetricAccumulator accumulator_;
  std::size_t unreadable_ = 0;
};

}  // namespace tandrel::devtools
