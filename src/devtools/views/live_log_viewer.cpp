/*
 * Shows a room's event log as a live list that stays at the end until the reader scrolls away,
 * with copying and a details sheet for a line. A change in the log schedules one pass through the
 * event loop, which updates records_, syncs the model, refreshes the status lines and, when
 * following, asks for a scroll after the frame. The model and the delegate are built on records_
 * itself, so its content is replaced in place, and each replacement or new filter is followed by a
 * model reset.
 */
#include "devtools/views/live_log_viewer.h"

#include "async/frame_scheduler.h"
#include "components/ui/context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "devtools/trace_viewer_timestamp.h"
#include "devtools/views/live_log_model.h"
#include "devtools/views/log_line_delegate.h"
#include "devtools/views/telemetry_details_sheet.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::devtools {

LiveLogViewer::LiveLogViewer(QWidget* parent)
    : QWidget(parent),
      model_(new LiveLogModel(records_, this)),
      delegate_(new LogLineDelegate(records_, this)),
      list_(new QListView),
      unreadableLine_(new QLabel),
      streamEndedLine_(new QLabel) {
  setObjectName(QStringLiteral("LiveLogViewer"));
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setLayoutMode(QListView::Batched);
  list_->setBatchSize(200);
  list_->setResizeMode(QListView::Adjust);
  list_->setFrameShape(QFrame::NoFrame);
  // Rows wrap to the width: nothing to scroll sideways.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Move events must arrive with no button held for the cursor to change over a line's icon.
  list_->setMouseTracking(true);
  list_->setAutoScroll(true);
  // Mouse events go to the viewport and key presses to the list, so both are watched.
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  // The list lays its rows out in batches, so its end moves after a jump
  // there: while following, every growth of the range is followed too.
  auto* bar = list_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    if (!followingEnd_) return;
    // Scrolling away from the end stops the following, and coming back within kFollowDistance of
    // it starts it again.
    following_ = bar->maximum() - value < kFollowDistance;
  });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (!following_) return;
    // Lowered around the viewer's own move, so the handler above does not take it for the reader's
    // scrolling and change following_.
    followingEnd_ = false;
    bar->setValue(maximum);
    followingEnd_ = true;
  });

  auto* region = new studio::ContextMenuRegion(
      list_, {studio::MenuItem::action(tr("Copy"), studio::icons::kCopy, [this] { copySelection(); })});

  for (auto* line : {unreadableLine_, streamEndedLine_}) {
    studio::setTextStyle(line, "muted");
    line->setFont(delegate_->font());
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->hide();
  }
  unreadableLine_->setObjectName(QStringLiteral("UnreadableEvents"));
  streamEndedLine_->setObjectName(QStringLiteral("LogStreamEnded"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(6);
  layout->addWidget(region, 1);
  layout->addWidget(unreadableLine_);
  layout->addWidget(streamEndedLine_);
}

LiveLogViewer::~LiveLogViewer() {
  // The subscription ends first, so the log no longer calls into a viewer that is going away.
  eventsChanges_ = {};
  if (details_) details_->dismiss();
}

// Switches to another log, or to none when null. The old subscription is dropped before the new
// one is made, and what the update returns is not needed because the model is reset as a whole.
void LiveLogViewer::setEvents(const RoomEventLog* events) {
  eventsChanges_ = {};
  events_ = events;
  if (events_) eventsChanges_ = const_cast<RoomEventLog*>(events_)->addListener([this] { scheduleProcessing(); });
  (void)records_.update(events_);
  model_->reset();
  refreshStatusLines();
}

// Hands the records over and leaves the viewer empty and detached from its log. The moved-from
// object is replaced by a fresh one because the model goes on reading it.
LiveLogRecords LiveLogViewer::takeRecords() {
  eventsChanges_ = {};
  events_ = nullptr;
  LiveLogRecords taken = std::move(records_);
  records_ = LiveLogRecords();
  model_->reset();
  refreshStatusLines();
  return taken;
}

// Takes over records with the level and search they carried cleared. events_ is left alone, so
// setEvents() is still needed to follow a log.
void LiveLogViewer::adoptRecords(LiveLogRecords records) {
  records_ = std::move(records);
  records_.setFilter(LogLevelFilter::all, QString());
  model_->reset();
  refreshStatusLines();
}

void LiveLogViewer::setSearch(const QString& search) {
  records_.setFilter(records_.level(), search);
  model_->reset();
  list_->viewport()->update();
}

void LiveLogViewer::setLevel(LogLevelFilter level) {
  records_.setFilter(level, records_.needle());
  model_->reset();
}

// Gathers a burst into one pass: 50 events before the event loop turns set one timer and cause one
// update.
void LiveLogViewer::scheduleProcessing() {
  if (processingScheduled_) return;
  processingScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    // A direct call to processPendingEvents() clears the flag, and the timer then has nothing to
    // do.
    if (processingScheduled_) processPendingEvents();
  });
}

void LiveLogViewer::processPendingEvents() {
  processingScheduled_ = false;
  const auto update = records_.update(events_);
  // Follows the update directly, as the records have already changed while the model still
  // announces the old count.
  model_->sync(update);
  refreshStatusLines();
  if (update.shownAppended > 0 && following_) scheduleAutoScroll();
}

void LiveLogViewer::scheduleAutoScroll() {
  if (autoScrollScheduled_) return;
  autoScrollScheduled_ = true;
  // Waits for the frame so the new rows can be laid out before the jump, with one scroll at most
  // pending. The QPointer covers a viewer destroyed in between.
  async::FrameScheduler::instance().addPostFrameCallback([viewer = QPointer<LiveLogViewer>(this)] {
    if (!viewer) return;
    // Cleared before the checks below, so a viewer that is hidden now can still schedule a scroll
    // later.
    viewer->autoScrollScheduled_ = false;
    if (viewer->isVisible() && viewer->following_) viewer->list_->scrollToBottom();
  });
}

void LiveLogViewer::refreshStatusLines() {
  const auto unreadable = records_.unreadableCount();
  unreadableLine_->setVisible(unreadable > 0);
  if (unreadable > 0) {
    unreadableLine_->setText(unreadable == 1 ? tr("1 event could not be read")
                                             : tr("%1 events could not be read").arg(unreadable));
  }
  const auto ended = events_ ? events_->streamEnded() : std::nullopt;
  streamEndedLine_->setVisible(ended.has_value());
  if (ended) streamEndedLine_->setText(tr("log stream ended: %1").arg(*ended));
}

void LiveLogViewer::openDetails(std::uint64_t id) {
  const auto* line = records_.line(id);
  // The line may have left the records since it was painted; then no sheet opens and an open one
  // stays.
  if (!line) return;
  if (details_) details_->dismiss();
  std::vector<std::pair<QString, QString>> lines = {
      {tr("timestamp"), formatTraceViewerTimestampFromUnixNano(line->record.timeUnixNano)},
      {tr("severity"), QString::fromStdString(severityName(line->record.severity))}};
  for (const auto& attribute : line->record.attributes) {
    lines.emplace_back(QString::fromStdString(attribute.key), QString::fromStdString(attributeText(attribute.value)));
  }
  details_ = openTelemetryDetailsSheet(this, QStringLiteral("LogDetails"), tr("Log Details"), lines);
}

// Copies the selected lines as plain text in list order, or the current line when none is
// selected. With neither, the clipboard is left as it was.
void LiveLogViewer::copySelection() {
  auto rows = list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
  if (rows.isEmpty() && list_->currentIndex().isValid()) rows.append(list_->currentIndex());
  if (rows.isEmpty()) return;
  // selectedRows() promises no order, and lines picked with Ctrl come in the order of the clicks
  // or otherwise.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList texts;
  texts.reserve(rows.size());
  for (const auto& row : rows) texts.append(row.data(Qt::DisplayRole).toString());
  QApplication::clipboard()->setText(texts.join(u'\n'));
}

bool LiveLogViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    copySelection();
    // Handled here in full, since the list's own copy would take the current row only.
    return true;
  }
  if (watched != list_->viewport()) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QModelIndex index = list_->indexAt(mouse->position().toPoint());
    // The icon's place is worked out from the row's rectangle, and only for a valid index, as
    // blank space below the last line has none.
    const bool onIcon = index.isValid() && delegate_->iconRect(list_->visualRect(index)).contains(mouse->position().toPoint());
    list_->viewport()->setCursor(onIcon ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (onIcon && event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
      openDetails(index.data(Qt::UserRole).toULongLong());
      // The press is swallowed, so opening the details does not change the selection.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tandrel::devtools
