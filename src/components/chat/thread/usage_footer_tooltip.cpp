// The usage line's hover tooltip.

#include "components/chat/thread/usage_footer_tooltip.h"

#include "components/ui/popover.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>

namespace tandrel::chat {

UsageFooterTooltip::UsageFooterTooltip(QWidget* label, QWidget* tooltip, QWidget* parent)
    : QWidget(parent), label_(label), popover_(std::make_unique<studio::Popover>(controller_, this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_);
  popover_->setContent(tooltip);
  popover_->setTakesFocus(false);
  // Above the line: the composer and the window's edge are below it.
  popover_->setAnchor(studio::MenuAnchor(studio::AlignmentAnchor{{-1, 1}, {-1, -1}, QPointF(0, -6)}));
}

UsageFooterTooltip::~UsageFooterTooltip() {
  qApp->removeEventFilter(this);
  // The popover listens to the controller, which goes with this view.
  popover_.reset();
}

void UsageFooterTooltip::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (controller_.isOpen()) return;
  controller_.open();
  // A leave can go unreported (a window shown over the pointer, a platform
  // that sends none); any move of the pointer outside the line closes too.
  qApp->installEventFilter(this);
}

void UsageFooterTooltip::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  close();
}

void UsageFooterTooltip::close() {
  qApp->removeEventFilter(this);
  controller_.close();
}

bool UsageFooterTooltip::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    const auto global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (!rect().contains(mapFromGlobal(global))) close();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tandrel::chat
