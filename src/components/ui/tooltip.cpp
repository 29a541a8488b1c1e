/*
 * Shows a small text frame near a target widget after the pointer has rested on it for the delay.
 * The object filters the target's events: entering starts the timer, while leaving, pressing or
 * hiding cancels it and hides the frame. The frame is made on first showing and then reused.
 */
#include "components/ui/tooltip.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace tandrel::studio {

Tooltip* Tooltip::attach(QWidget* target, const QString& text) { return new Tooltip(target, text); }

Tooltip::Tooltip(QWidget* target, const QString& text) : QObject(target), target_(target), text_(text) {
  target->installEventFilter(this);
}

// The frame is a child of the window, not of this object, so it has to be deleted here.
Tooltip::~Tooltip() { delete view_.data(); }

void Tooltip::setText(const QString& text) {
  text_ = text;
  if (label_) label_->setText(text);
}

bool Tooltip::isShowing() const { return view_ && view_->isVisible(); }

void Tooltip::showNow() {
  timer_.cancel();
  if (!target_ || !target_->isVisible() || text_.isEmpty()) return;
  QWidget* window = target_->window();
  // If the target now sits in another window, the old frame is replaced by one made there.
  if (!view_ || view_->parentWidget() != window) {
    delete view_.data();
    view_ = new QFrame(window);
    view_->setProperty("role", "tooltip");
    view_->setAttribute(Qt::WA_StyledBackground);
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(8, 4, 8, 4);
    label_ = new QLabel(text_);
    layout->addWidget(label_);
  }
  view_->adjustSize();
  const QSize size = view_->size();
  const QPoint topLeft = target_->mapTo(window, QPoint(0, 0));
  int x = topLeft.x() + (target_->width() - size.width()) / 2;
  int y = topLeft.y() - size.height() - 6;
  // With no room above, the tip goes below: a target at y 20, 30 high, with a 24 high tip gives
  // -10, so 56 is used.
  if (y < 0) y = topLeft.y() + target_->height() + 6;
  // The inner max keeps the upper bound at 4 or more, since std::clamp needs ordered bounds even
  // when the tip is wider than the window.
  x = std::clamp(x, 4, std::max(4, window->width() - size.width() - 4));
  view_->move(x, y);
  view_->show();
  view_->raise();
}

void Tooltip::hideNow() {
  timer_.cancel();
  if (view_) view_->hide();
}

bool Tooltip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
    switch (event->type()) {
      case QEvent::Enter:
        timer_ = async::Timer::singleShot(std::chrono::duration_cast<async::Duration>(delay_),
                                          [self = QPointer<Tooltip>(this)] {
                                            if (self) self->showNow();
                                          });
        break;
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::Hide:
        hideNow();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tandrel::studio
