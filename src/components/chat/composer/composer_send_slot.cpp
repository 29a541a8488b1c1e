/*
 * Provides the composer's round buttons and the fixed-size slot that shows one of its three pages
 * at a time. The base button handles the mouse, the dimming and the tooltip, and its subclasses
 * add only their looks, by painting or with child widgets. The slot builds its pages once, and
 * present() merely switches between them, so a button keeps its action and state while it is out
 * of sight.
 */
#include "components/chat/composer/composer_send_slot.h"

#include "components/chat/kit/cycling_progress_indicator.h"
#include "components/chat/kit/stop_disc.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/tooltip.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>

namespace tandrel::chat {

namespace {

void drawGlyph(QPainter& painter, const QRectF& area, char32_t glyph, int size, const QColor& color) {
  painter.setFont(studio::iconFont(size));
  painter.setPen(color);
  painter.drawText(area, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
}

}  // namespace

ComposerRoundButton::ComposerRoundButton(QWidget* parent)
    : QWidget(parent), opacity_(new QGraphicsOpacityEffect(this)) {
  setFixedSize(kSize, kSize);
  // Clicking it must leave the cursor in the field.
  setFocusPolicy(Qt::NoFocus);
  // The widget takes ownership of the effect, which dims its children too, such as the spinner and
  // disc of the waiting indicator.
  setGraphicsEffect(opacity_);
  tooltip_ = studio::Tooltip::attach(this, QString());
  tooltip_->setDelay(kTooltipDelay);
  setActive(true);
}

void ComposerRoundButton::setActive(bool active) {
  active_ = active;
  opacity_->setOpacity(active ? 1.0 : 0.55);
  setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

double ComposerRoundButton::opacity() const { return opacity_->opacity(); }

void ComposerRoundButton::setTooltipText(const QString& text) { tooltip_->setText(text); }

// Accepting the press keeps it from passing on to the parent widget and brings the matching
// release to this button.
void ComposerRoundButton::mousePressEvent(QMouseEvent* event) { event->accept(); }

// The click counts on release, so dragging off the button before letting go cancels it. The action
// is run from a local copy, which stays valid if the call replaces the action or deletes the
// button.
void ComposerRoundButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !active_ || !rect().contains(event->position().toPoint())) return;
  // The action may rebuild the composer around this button.
  if (auto action = action_) action();
}

void ComposerSendButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // No outline around the disc; drawGlyph() sets its own pen afterwards, so the arrow is still
  // drawn.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(studio::colors::kForeground));
  painter.drawEllipse(QRectF(rect()));
  drawGlyph(painter, QRectF(rect()), studio::icons::kArrowUp, 18, QColor(studio::colors::kPrimaryForeground));
}

ComposerWaitingIndicator::ComposerWaitingIndicator(QWidget* parent)
    : ComposerRoundButton(parent), spinner_(new CyclingProgressIndicator(2, this)) {
  // The base constructor has already fixed the size, so rect() is the full 32 by 32 here. The disc
  // is created after the spinner and therefore lies above it.
  spinner_->setGeometry(rect());
  (new StopDisc(this))->setGeometry(rect());
}

ComposerRecordButton::ComposerRecordButton(QWidget* parent) : ComposerRoundButton(parent) {
  setTooltipText(QStringLiteral("Record audio"));
}

void ComposerRecordButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  drawGlyph(painter, QRectF(rect()), studio::icons::kMic, 18, QColor(studio::colors::kMuted));
}

ComposerSendSlot::ComposerSendSlot(QWidget* parent)
    : QWidget(parent), stack_(new QStackedLayout(this)), send_(new ComposerSendButton()),
      waiting_(new ComposerWaitingIndicator()), placeholder_(new QWidget()) {
  setFixedSize(ComposerRoundButton::kSize, ComposerRoundButton::kSize);
  setFocusPolicy(Qt::NoFocus);
  stack_->setContentsMargins(0, 0, 0, 0);
  placeholder_->setFixedSize(ComposerRoundButton::kSize, ComposerRoundButton::kSize);
  stack_->addWidget(send_);
  stack_->addWidget(waiting_);
  stack_->addWidget(placeholder_);
  // The stacked layout makes the first page added, the send button, current; this brings it in
  // line with the initial value of `shown_`.
  stack_->setCurrentWidget(placeholder_);
}

void ComposerSendSlot::present(Shown shown) {
  shown_ = shown;
  switch (shown) {
    case Shown::sendButton: stack_->setCurrentWidget(send_); break;
    case Shown::waiting: stack_->setCurrentWidget(waiting_); break;
    case Shown::placeholder: stack_->setCurrentWidget(placeholder_); break;
  }
}

}  // namespace tandrel::chat
