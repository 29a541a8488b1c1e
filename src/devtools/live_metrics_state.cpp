/*
 * Feeds the "otel.metric" events that the cursor hands over into the accumulator, and starts both
 * over on a rebuild.
 */
#include "devtools/live_metrics_state.h"

namespace tandrel::devtools {

bool LiveMetricsState::processPendingEvents(const RoomEventLog* log) {
  bool added = false;
  cursor_.readNew(
      log,
      [&] {
        accumulator_.clear();
        unreadable_ = 0;
        added = true;
      },
      [&](const RoomEvent& event) {
        const auto* metrics = dynamic_cast<const RoomLogEvent*>(&event);
        if (!metrics || metrics->type() != "otel.metric") return;
        try {
          // The whole export is parsed before any point is added, so one that throws leaves the
          // totals untouched.
          added = accumulator_.addExport(OtlpMetricExport::fromJson(metrics->data())) || added;
        } catch (const std::exception&) {
          ++unreadable_;
        }
      });
  return added;
}

void LiveMetricsState::rebuildMetrics(const RoomEventLog* log) {
  cursor_ = {};
  (void)processPendingEvents(log);
}

}  // namespace tandrel::devtools
