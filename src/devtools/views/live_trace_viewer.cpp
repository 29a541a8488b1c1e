/*
 * Shows a room's spans as a tree and opens a sheet with the details of one span. A change of the
 * event list schedules one read on the next turn. That read updates spans_, and the tree is given
 * the collection again only when the update reports a change. A new search filters the spans
 * already read without touching the event list. Both ways end in the tree's setSpans with the
 * current search, so arrivals never undo a filter.
 */
#include "devtools/views/live_trace_viewer.h"

#include "components/ui/studio_theme.h"
#include "devtools/trace_viewer_timestamp.h"
#include "devtools/views/span_tree_view.h"
#include "devtools/views/telemetry_details_sheet.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::devtools {

// Keys are not made unique: an attribute whose key is "name" gives a second "name" line after the
// span's own. The duration is the end minus the start in nanoseconds, so 1 000 000 to 3 500 000
// hands 2 500 000 to the formatter.
std::vector<std::pair<QString, QString>> spanDetailLines(const Span& span) {
  std::vector<std::pair<QString, QString>> lines = {
      {QStringLiteral("timestamp"), formatTraceViewerTimestampFromUnixNano(span.startTimeUnixNano)},
      {QStringLiteral("duration"), spanMillisecondsText(span.endTimeUnixNano - span.startTimeUnixNano) + " ms"},
      {QStringLiteral("name"), QString::fromStdString(span.name)}};
  for (const auto& attribute : span.attributes) {
    lines.emplace_back(QString::fromStdString(attribute.key), QString::fromStdString(attributeText(attribute.value)));
  }
  return lines;
}

LiveTraceViewer::LiveTraceViewer(QWidget* parent)
    : QWidget(parent), tree_(new SpanTreeView), unreadableLine_(new QLabel) {
  setObjectName(QStringLiteral("LiveTraceViewer"));
  tree_->setOnDetails([this](SpanCollection::Index span) { openDetails(span); });
  studio::setTextStyle(unreadableLine_, "muted");
  unreadableLine_->setObjectName(QStringLiteral("UnreadableEvents"));
  unreadableLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  unreadableLine_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(6);
  layout->addWidget(tree_, 1);
  layout->addWidget(unreadableLine_);
}

LiveTraceViewer::~LiveTraceViewer() {
  eventsChanges_ = {};
  // The pointer is null once the sheet was deleted, so only one that still exists is dismissed.
  if (details_) details_->dismiss();
}

void LiveTraceViewer::setEvents(const RoomEventLog* events) {
  eventsChanges_ = {};
  events_ = events;
  if (events_) eventsChanges_ = const_cast<RoomEventLog*>(events_)->addListener([this] { scheduleProcessing(); });
  // Reads at once rather than on the next turn, and with a null list too, so that the spans of the
  // former list do not stay on screen.
  processPendingEvents();
}

void LiveTraceViewer::setSearch(const QString& search) {
  if (search == search_) return;
  search_ = search;
  tree_->setSpans(&spans_.collection(), VisibleSpans(spans_.collection(), search_));
}

void LiveTraceViewer::scheduleProcessing() {
  if (processingScheduled_) return;
  processingScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    if (processingScheduled_) processPendingEvents();
  });
}

void LiveTraceViewer::processPendingEvents() {
  processingScheduled_ = false;
  const bool changed = spans_.update(events_);
  // Comes before the return below, since the count of unreadable events can grow without a change
  // to the spans.
  refreshUnreadableLine();
  if (!changed) return;
  ++arrivalLayouts_;
  tree_->setSpans(&spans_.collection(), VisibleSpans(spans_.collection(), search_));
}

void LiveTraceViewer::refreshUnreadableLine() {
  const auto unreadable = spans_.unreadableCount();
  unreadableLine_->setVisible(unreadable > 0);
  if (unreadable > 0) {
    unreadableLine_->setText(unreadable == 1 ? tr("1 event could not be read")
                                             : tr("%1 events could not be read").arg(unreadable));
  }
}

void LiveTraceViewer::openDetails(SpanCollection::Index span) {
  // The index may come from a caller that saw an earlier, longer collection.
  if (span >= spans_.collection().size()) return;
  // One sheet at a time: opening another span's details replaces the sheet shown.
  if (details_) details_->dismiss();
  details_ = openTelemetryDetailsSheet(this, QStringLiteral("SpanDetails"), tr("Span Details"),
                                       spanDetailLines(spans_.collection().at(span)));
}

}  // namespace tandrel::devtools
