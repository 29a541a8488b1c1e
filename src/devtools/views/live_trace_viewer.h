#pragma once

// The live trace viewer: the spans of the "otel.trace" events of a room
// event list as trees on one time axis (SpanTreeView), filtered by a search
// that keeps each match's ancestors and subtree. New events are read once,
// on the turn of the event loop after the list changed; a re-sent unchanged
// span neither lays out nor redraws. A click on a span's label opens the
// "Span Details" sheet. Below the tree, a muted line tells of events that
// could not be read.

#include "components/ui/dialog.h"
#include "core/subscription.h"
#include "devtools/live_trace_spans.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;

namespace tandrel::devtools {

class SpanTreeView;

class LiveTraceViewer final : public QWidget {
public:
  explicit LiveTraceViewer(QWidget* parent = nullptr);
  ~LiveTraceViewer() override;

  // The list to show; not owned, it must outlive the viewer or be replaced
  // first. Another list (or none) starts over.
  void setEvents(const RoomEventLog* events);
  void setSearch(const QString& search);
  [[nodiscard]] const QString& search() const { return search_; }

  [[nodiscard]] const SpanCollection& collection() const { return spans_.collection(); }
  [[nodiscard]] std::uint64_t processedCount() const { return spans_.processedCount(); }
  [[nodiscard]] SpanTreeView* tree() const { return tree_; }
  [[nodiscard]] QLabel* unreadableLine() const { return unreadableLine_; }
  [[nodiscard]] studio::Dialog* detailsSheet() const { return details_; }
  // How many times the tree was laid out for new spans (not for a search
  // or a click).
  [[nodiscard]] std::uint64_t arrivalLayouts() const { return arrivalLayouts_; }

  void openDetails(SpanCollection::Index span);
  // Reads what arrived now rather than on the next turn (tests, benchmarks).
  void processPendingEvents();

private:
  void scheduleProcessing();
  void refreshUnreadableLine();

  const RoomEventLog* events_ = nullptr;
  Subscription eventsChanges_;
  LiveTraceSpans spans_;
  QString search_;
  SpanTreeView* tree_;
  QLabel* unreadableLine_;
  QPointer<studio::Dialog> details_;
  bool processingScheduled_ = false;
  std::uint64_t arrivalLayouts_ = 0;
};

// The "Span Details" lines of a span: "timestamp", "duration" (in ms),
// "name", then one per attribute.
[[nodiscard]] std::vector<std::pair<QString, QString>> spanDetailLines(const Span& span);

}  // namespace tandrel::devtools
