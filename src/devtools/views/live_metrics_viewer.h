#pragma once

// The live metrics viewer: the "otel.metric" events of a room event list
// added up (LiveMetricAccumulator), one line per metric key in the code
// face at a line height of 1.5, selectable and scrolling, with the cost
// from the price list where one applies. New events are read once, on the
// turn of the event loop after the list changed; the text is set again only
// when a data point was added or the prices changed. A muted line tells of
// events that could not be read.

#include "core/json.h"
#include "core/subscription.h"
#include "devtools/live_metrics_state.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QTextEdit;

namespace tandrel::devtools {

class LiveMetricsViewer final : public QWidget {
public:
  explicit LiveMetricsViewer(QWidget* parent = nullptr);
  ~LiveMetricsViewer() override;

  // The list to show; not owned, it must outlive the viewer or be replaced
  // first. Another list (or none) rebuilds the totals.
  void setEvents(const RoomEventLog* events);
  // Prices nested as provider, model and metric name (none: no costs).
  void setPricing(std::optional<Json> pricing);

  [[nodiscard]] const LiveMetricsState& state() const { return state_; }
  [[nodiscard]] QTextEdit* text() const { return text_; }
  [[nodiscard]] QLabel* unreadableLine() const { return unreadableLine_; }
  // The lines shown, each ending in a line break.
  [[nodiscard]] QString shownText() const { return shown_; }

  // Reads what arrived now rather than on the next turn (tests, benchmarks).
  void processPendingEvents();

private:
  void scheduleProcessing();
  void showLines();

  const RoomEventLog* events_ = nullptr;
  Subscription eventsChanges_;
  LiveMetricsState state_;
  std::optional<Json> pricing_;
  QString shown_;
  QTextEdit* text_;
  QLabel* unreadableLine_;
  bool processingScheduled_ = false;
};

}  // namespace tandrel::devtools
