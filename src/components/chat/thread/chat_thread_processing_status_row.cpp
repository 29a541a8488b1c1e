// The processing status row.

#include "components/chat/thread/chat_thread_processing_status_row.h"

#include "components/chat/kit/chat_layout.h"
#include "components/chat/kit/cycling_progress_indicator.h"
#include "components/chat/kit/stop_disc.h"
#include "components/chat/thread/elided_status_label.h"
#include "components/chat/thread/status_counters.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/tooltip.h"
#include "conversation/status/thread_status_text.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace tandrel::chat {

namespace {

constexpr std::chrono::seconds kTick{1};
// The first byte is the alpha, so FF makes both colours opaque.
const QColor kAddedColor = QColor::fromRgba(0xFF4CAF50);
const QColor kRemovedColor = QColor::fromRgba(0xFFF44336);

}  // namespace

// A spinner with the stop disc over it; the disc is created second and so lies on top. It decides
// nothing itself: the row passes the enabled flag and the action to sync() on each rebuild.
// Disabled, it fades to 0.55, loses the hand cursor and ignores clicks.
class ChatThreadProcessingStatusRow::StopControl final : public QWidget {
public:
  explicit StopControl(QWidget* parent) : QWidget(parent), opacity_(new QGraphicsOpacityEffect(this)) {
    setFixedSize(24, 24);
    spinner_ = new CyclingProgressIndicator(2, this);
    spinner_->setGeometry(rect());
    (new StopDisc(this))->setGeometry(rect());
    setGraphicsEffect(opacity_);
    tooltip_ = studio::Tooltip::attach(this, QStringLiteral("Stop"));
  }
  void sync(bool enabled, std::function<void()> onStop) {
    enabled_ = enabled;
    onStop_ = std::move(onStop);
    tooltip_->setText(enabled ? QStringLiteral("Stop") : QStringLiteral("Cancelling"));
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    opacity_->setOpacity(enabled ? 1.0 : 0.55);
  }
  [[nodiscard]] bool stopEnabled() const { return enabled_; }
  [[nodiscard]] studio::Tooltip* tooltip() const { return tooltip_; }
  [[nodiscard]] CyclingProgressIndicator* spinner() const { return spinner_; }

protected:
  // Accepting the press brings the release to this widget and keeps the click from the widgets
  // behind it.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    // Letting go outside the control cancels the click, as does a control that was disabled
    // between press and release.
    if (!enabled_ || !rect().contains(event->position().toPoint())) return;
    // The action may remove this row; keep nothing of it afterwards.
    if (auto onStop = onStop_) onStop();
  }

private:
  QGraphicsOpacityEffect* opacity_;
  CyclingProgressIndicator* spinner_ = nullptr;
  studio::Tooltip* tooltip_ = nullptr;
  std::function<void()> onStop_;
  bool enabled_ = false;
};

ChatThreadProcessingStatusRow::ChatThreadProcessingStatusRow(Inputs inputs, std::function<void()> onStop,
                                                             QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), onStop_(std::move(onStop)) {
  // rebuild() hands this font to the counters it makes, so it is set before the call at the end.
  setFont(statusTextFont(this));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 0, 0);
  row->setSpacing(10);
  leading_ = new QHBoxLayout();
  leading_->setContentsMargins(0, 0, 0, 0);
  row->addLayout(leading_);
  // Starts as label, separator, stretch. rebuild() inserts the line counters from index 1, ahead
  // of the separator, and the byte or second counter right behind it.
  text_ = new QHBoxLayout();
  text_->setContentsMargins(0, 0, 0, 0);
  text_->setSpacing(0);
  row->addLayout(text_, 1);
  label_ = new ElidedStatusLabel(this);
  label_->setColor(QColor(studio::colors::kMuted));
  text_->addWidget(label_, 0);
  separator_ = new ElidedStatusLabel(this);
  separator_->setText(statusCounterSeparator());
  separator_->setColor(QColor(studio::colors::kMuted));
  separator_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  text_->addWidget(separator_);
  text_->addStretch(1);
  rebuild();
}

ChatThreadProcessingStatusRow::~ChatThreadProcessingStatusRow() = default;

void ChatThreadProcessingStatusRow::setInputs(Inputs inputs, std::function<void()> onStop) {
  onStop_ = std::move(onStop);
  // Compared before inputs_ is replaced. These four fields are the ones syncTicker() reads, so a
  // new text or stop state leaves the ticker alone.
  const bool figuresChanged = inputs.startedAt != inputs_.startedAt || inputs.totalBytes != inputs_.totalBytes ||
                              inputs.linesAdded != inputs_.linesAdded || inputs.linesRemoved != inputs_.linesRemoved;
  inputs_ = std::move(inputs);
  rebuild();
  if (figuresChanged) syncTicker();
}

QString ChatThreadProcessingStatusRow::statusText() const { return label_->text(); }

QWidget* ChatThreadProcessingStatusRow::stopControl() const { return stop_; }

void ChatThreadProcessingStatusRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // No tick arrives while the row is hidden, so the elapsed time is brought up to date before the
  // ticker starts again.
  rebuild();
  syncTicker();
}

void ChatThreadProcessingStatusRow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  ticker_.cancel();
}

void ChatThreadProcessingStatusRow::syncTicker() {
  // Asks whether seconds can show, not whether they do: during the first second the figure is
  // still none, and it is a tick that brings the counter in. Bytes and line counts change only
  // through setInputs() and need no ticks.
  const bool seconds = inputs_.startedAt && !statusShowsBytes(inputs_.totalBytes) && !inputs_.linesAdded &&
                       !inputs_.linesRemoved;
  if (!seconds || !isVisible()) {
    ticker_.cancel();
    return;
  }
  // A running ticker is kept, since restarting it on each change of the inputs would put off the
  // next tick.
  if (ticker_.isActive()) return;
  ticker_ = async::Timer::periodic(kTick, [this] {
    if (isVisible()) rebuild();
  });
}

void ChatThreadProcessingStatusRow::showWithRow(QWidget* part) {
  // A layout shows a new part of a shown row only on a later turn; its
  // animations start with its show.
  if (isVisible()) part->show();
}

void ChatThreadProcessingStatusRow::syncStop() {
  if (inputs_.stopVisible) {
    // spinner_ is either the row's own small spinner or, while stop_ exists, a borrowed pointer to
    // the one inside it. Only the row's own is deleted here; the borrowed one goes with stop_, so
    // below it is just set to null.
    if (spinner_ && !stop_) {
      delete spinner_;
      spinner_ = nullptr;
    }
    if (!stop_) {
      stop_ = new StopControl(this);
      leading_->addWidget(stop_);
      showWithRow(stop_);
    }
    // Without a stop action the control gets an empty function, and a click does nothing even when
    // it is enabled.
    stop_->sync(inputs_.stopEnabled, inputs_.hasStopAction ? onStop_ : std::function<void()>());
    spinner_ = stop_->spinner();
    return;
  }
  if (stop_) {
    delete stop_;
    stop_ = nullptr;
    spinner_ = nullptr;
  }
  if (!spinner_) {
    spinner_ = new CyclingProgressIndicator(2, this);
    spinner_->setFixedSize(13, 13);
    leading_->addWidget(spinner_);
    showWithRow(spinner_);
  }
}

void ChatThreadProcessingStatusRow::rebuild() {
  syncStop();
  const QFont font = this->font();
  const bool lines = inputs_.linesAdded || inputs_.linesRemoved;
  const bool bytes = !lines && statusShowsBytes(inputs_.totalBytes);
  const auto elapsed = elapsedStatusSeconds(inputs_.startedAt);
  // At most one kind of figure shows: lines before bytes before seconds. The line counts are
  // tested for being set, not for being above zero, so a set 0 still hides the bytes. Seconds
  // start at 1; before that there is no figure.
  figure_ = lines ? Figure::lines : bytes ? Figure::bytes : elapsed >= 1 ? Figure::seconds : Figure::none;

  // A counter lives while its figure shows, so that it keeps rolling from
  // what it shows; one that returns starts afresh.
  auto keep = [&](QPointer<StatusValueCounter>& counter, bool wanted, std::int64_t value, auto make, int index) {
    if (!wanted) {
      // Deleting the counter clears its QPointer, so the next wanted call makes a new one.
      delete counter.data();
      return;
    }
    if (counter) {
      counter->setValue(value);
      return;
    }
    counter = make(value);
    text_->insertWidget(index, counter);
    showWithRow(counter);
  };
  keep(added_, figure_ == Figure::lines && inputs_.linesAdded, inputs_.linesAdded.value_or(0),
       [&](std::int64_t v) { return new StatusSignedCounter(v, "+", font, kAddedColor, this); }, 1);
  // The call above has already settled added_, so this counter goes to index 2 behind it, or to 1
  // right after the label. If the added count turns up later, it is inserted at 1 and pushes this
  // one along.
  keep(removed_, figure_ == Figure::lines && inputs_.linesRemoved, inputs_.linesRemoved.value_or(0),
       [&](std::int64_t v) { return new StatusSignedCounter(v, "-", font, kRemovedColor, this); },
       added_ ? 2 : 1);
  // The place is looked up from the separator, so it does not depend on what stands in front of
  // it.
  keep(bytes_, figure_ == Figure::bytes, inputs_.totalBytes.value_or(0),
       [&](std::int64_t v) { return new StatusByteCounter(v, font, this); }, text_->indexOf(separator_) + 1);
  keep(seconds_, figure_ == Figure::seconds, elapsed,
       [&](std::int64_t v) { return new StatusSecondCounter(v, font, this); }, text_->indexOf(separator_) + 1);

  // Without a counter the label carries the whole formatted status; with one it holds the bare
  // text, or the figure would appear twice.
  label_->setText(figure_ == Figure::none ? formatChatThreadStatusText(inputs_.text, inputs_.linesAdded,
                                                                       inputs_.linesRemoved, inputs_.startedAt,
                                                                       inputs_.totalBytes)
                                          : inputs_.text);
  // Line counters are set off by the margins below instead of a separator.
  separator_->setVisible(figure_ == Figure::bytes || figure_ == Figure::seconds);
  // Lines: 8 pixels after the text, 6 between the two counters.
  text_->setSpacing(0);
  if (added_) added_->setContentsMargins(8, 0, 0, 0);
  // A removed count on its own stands next to the text and takes the 8 pixels itself.
  if (removed_) removed_->setContentsMargins(added_ ? 6 : 8, 0, 0, 0);
}

}  // namespace tandrel::chat
