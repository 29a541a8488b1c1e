/*
 * Runs a callback when a left-button release lands inside a box that holds one child widget.
 * Whether a callback is set decides the cursor, whether a press is accepted and whether a release
 * counts.
 */
#include "components/chat/dataset_threads/dataset_thread_tap_target.h"

#include "async/uncaught.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace tandrel::chat {

DatasetThreadTapTarget::DatasetThreadTapTarget(QWidget* child, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), child_(child), onTap_(std::move(onTap)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child_) layout->addWidget(child_);
  if (onTap_) setCursor(Qt::PointingHandCursor);
}

void DatasetThreadTapTarget::setChild(QWidget* child) {
  // Without this return the same child would be deleted and then put back in the layout.
  if (child == child_) return;
  delete child_;
  child_ = child;
  if (child_) layout()->addWidget(child_);
}

void DatasetThreadTapTarget::setOnTap(std::function<void()> onTap) {
  if (bool(onTap) != bool(onTap_)) {
    if (onTap) {
      setCursor(Qt::PointingHandCursor);
    } else {
      unsetCursor();
    }
  }
  onTap_ = std::move(onTap);
}

void DatasetThreadTapTarget::mousePressEvent(QMouseEvent* event) {
  event->setAccepted(onTap_ && event->button() == Qt::LeftButton);
}

void DatasetThreadTapTarget::mouseReleaseEvent(QMouseEvent* event) {
  // An accepted press makes Qt send the release here even when the pointer has left, so the
  // position is tested again.
  if (!onTap_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
    event->ignore();
    return;
  }
  event->accept();
  // The action may rebuild the row this target sits in.
  auto tap = onTap_;
  async::runGuarded(tap, "dataset thread tap");
}

}  // namespace tandrel::chat
