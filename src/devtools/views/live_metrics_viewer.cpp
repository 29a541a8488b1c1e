/*
 * Adds up a room's metric events and shows them as plain text. A change of the event list only
 * schedules a read. That read lets state_ take in what is new and showLines rebuilds the whole
 * text from its snapshots. New prices skip the read and go straight to showLines. The string in
 * shown_ is what the text field holds, and comparing against it keeps the field untouched when
 * nothing visible changed.
 */
#include "devtools/views/live_metrics_viewer.h"

#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::devtools {

LiveMetricsViewer::LiveMetricsViewer(QWidget* parent)
    : QWidget(parent), text_(new QTextEdit), unreadableLine_(new QLabel) {
  setObjectName(QStringLiteral("LiveMetricsViewer"));
  text_->setObjectName(QStringLiteral("MetricLines"));
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setFrameShape(QFrame::NoFrame);
  text_->setLineWrapMode(QTextEdit::WidgetWidth);
  text_->setFont(studio::codeFont(13));
  text_->viewport()->setAutoFillBackground(false);
  // A bare block of text, not a field.
  text_->setStyleSheet(QStringLiteral("QTextEdit { border: none; background: transparent; }"));
  studio::setTextStyle(unreadableLine_, "muted");
  unreadableLine_->setObjectName(QStringLiteral("UnreadableEvents"));
  unreadableLine_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(6);
  layout->addWidget(text_, 1);
  layout->addWidget(unreadableLine_);
}

LiveMetricsViewer::~LiveMetricsViewer() { eventsChanges_ = {}; }

void LiveMetricsViewer::setEvents(const RoomEventLog* events) {
  // The old subscription goes before events_ changes, so the former list can no longer schedule
  // reads here.
  eventsChanges_ = {};
  events_ = events;
  if (events_) eventsChanges_ = const_cast<RoomEventLog*>(events_)->addListener([this] { scheduleProcessing(); });
  state_.rebuildMetrics(events_);
  showLines();
}

void LiveMetricsViewer::setPricing(std::optional<Json> pricing) {
  pricing_ = std::move(pricing);
  showLines();
}

void LiveMetricsViewer::scheduleProcessing() {
  if (processingScheduled_) return;
  processingScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    // A direct call of processPendingEvents lowers the flag, so the timer then finds nothing left
    // to do.
    if (processingScheduled_) processPendingEvents();
  });
}

void LiveMetricsViewer::processPendingEvents() {
  processingScheduled_ = false;
  const auto unreadable = state_.unreadableCount();
  // An event that could not be read may add no data point, yet the muted line must still show the
  // new count, hence the second test.
  if (state_.processPendingEvents(events_) || state_.unreadableCount() != unreadable) showLines();
}

void LiveMetricsViewer::showLines() {
  QString lines;
  const Json* pricing = pricing_ ? &*pricing_ : nullptr;
  for (const auto& snapshot : state_.accumulator().snapshots()) {
    lines += QString::fromStdString(snapshot.format(pricing));
    lines += u'\n';
  }
  const auto unreadable = state_.unreadableCount();
  unreadableLine_->setVisible(unreadable > 0);
  if (unreadable > 0) {
    unreadableLine_->setText(unreadable == 1 ? tr("1 event could not be read")
                                             : tr("%1 events could not be read").arg(unreadable));
  }
  // Setting the same text again would drop the user's selection for nothing. The unreadable line
  // is handled above this return because its count can change alone.
  if (lines == shown_) return;
  shown_ = lines;
  // Where the user was reading stays in view.
  const int scrolled = text_->verticalScrollBar()->value();
  text_->setPlainText(shown_);
  QTextBlockFormat spaced;
  spaced.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
  QTextCursor all(text_->document());
  all.select(QTextCursor::Document);
  // setPlainText starts the document afresh, so the line height has to be merged into the blocks
  // each time.
  all.mergeBlockFormat(spaced);
  text_->verticalScrollBar()->setValue(scrolled);
}

}  // namespace tandrel::devtools
