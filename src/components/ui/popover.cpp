/*
 * Shows a frame as a child of its target's window, places it against an anchor and closes it
 * through a controller. Opening and closing run through showNow and hideNow, called by sync when
 * the controller changes; showNow picks the window, positions the frame and starts the watcher for
 * presses and keys. The watcher's handlers ask the controller to close instead of hiding the frame
 * themselves, so the controller's state stays the one that counts. While the frame is visible,
 * changes to content, anchor, target or window size lead back to reposition.
 */
#include "components/ui/popover.h"

#include "components/ui/press_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

constexpr const char* kTapGroupProperty = "tandrelTapGroup";

}  // namespace

void setTapGroup(QWidget* widget, const void* group) {
  // Only the address is stored, as a number to compare; the group is never dereferenced.
  widget->setProperty(kTapGroupProperty, QVariant::fromValue(quintptr(group)));
}

bool isInTapGroup(const QWidget* widget, const void* group) {
  if (!group) return false;
  for (auto* w = widget; w; w = w->parentWidget()) {
    const QVariant mark = w->property(kTapGroupProperty);
    // A widget marked for another group does not end the walk, so a group nested inside another
    // still counts as part of the outer one.
    if (mark.isValid() && mark.value<quintptr>() == quintptr(group)) return true;
  }
  return false;
}

Popover::Popover(PopoverController& controller, QWidget* target, Following following)
    : QFrame(nullptr),
      controller_(controller),
      controllerAlive_(controller.aliveToken()),
      target_(target),
      layout_(new QVBoxLayout(this)) {
  setProperty("role", "popover");
  setAttribute(Qt::WA_StyledBackground);
  setFocusPolicy(Qt::StrongFocus);
  layout_->setContentsMargins(4, 4, 4, 4);
  layout_->setSpacing(0);
  hide();
  // Without Following::itself there is no subscription, and a change in the controller does not by
  // itself show or hide the popover.
  if (following == Following::itself) listening_ = controller_.addListener([this] { sync(); });
}

Popover::~Popover() {
  listening_.cancel();
  watcher_.reset();
  if (host_) host_->removeEventFilter(this);
}

void Popover::setContent(QWidget* content) {
  if (content_ == content) return;
  if (content_) {
    // Out of the layout at once: until it is deleted it would still count
    // in the popover's size, which then keeps the room of both contents.
    layout_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = content;
  if (content) {
    layout_->addWidget(content);
    // A child added to a shown popover would only show on a later turn of
    // the loop, after the size below was taken without it.
    if (isVisible()) content->show();
  }
  if (isVisible()) reposition();
}

void Popover::setAnchor(std::optional<MenuAnchor> anchor) {
  anchor_ = std::move(anchor);
  // A hidden popover needs no placing here, as showNow repositions before it shows.
  if (isVisible()) reposition();
}

void Popover::setConstraints(const BoxConstraints& constraints) {
  constraints_ = constraints;
  if (isVisible()) reposition();
}

void Popover::setTarget(QWidget* target) {
  target_ = target;
  if (isVisible()) reposition();
}

void Popover::setInnerMargin(int margin) { layout_->setContentsMargins(margin, margin, margin, margin); }

bool Popover::isInsideGroup(const QWidget* widget) const {
  return isWithin(widget, this) || isWithin(widget, target_) || isInTapGroup(widget, group_);
}

void Popover::sync() {
  if (controller_.isOpen()) {
    showNow();
  } else {
    hideNow();
  }
}

void Popover::showNow() {
  QWidget* host = target_ ? target_->window() : nullptr;
  if (!host) return;
  // Runs at the first showing and when the target has moved to another window. setParent hides the
  // widget, so the visibility test below then records the focus afresh.
  if (host_ != host) {
    if (host_) host_->removeEventFilter(this);
    host_ = host;
    setParent(host);
    host->installEventFilter(this);
  }
  reposition();
  // Recorded only on the way from hidden to shown, and before setFocus below; a repeated call
  // while open keeps the widget first remembered.
  if (!isVisible()) {
    QWidget* focus = QApplication::focusWidget();
    focusBefore_ = isWithin(focus, this) ? nullptr : focus;
  }
  show();
  raise();
  if (takesFocus_) setFocus(Qt::PopupFocusReason);
  if (!watcher_) {
    watcher_ = std::make_unique<PressWatcher>(
        [this](QWidget* receiver, const QPointF&, Qt::MouseButtons) {
          if (!closeOnPressOutside_ || !isVisible() || isInsideGroup(receiver)) return;
          if (!controllerAlive_.expired()) controller_.close();
        },
        [this](QWidget* receiver, QKeyEvent& key) { return handleKey(receiver, key); });
  }
}

void Popover::hideNow() {
  watcher_.reset();
  // Must be read before hide(), after which the popover is no longer visible and no longer holds
  // the focus. If the focus had already gone elsewhere, it is left there.
  const bool hadFocus = isVisible() && isWithin(QApplication::focusWidget(), this);
  hide();
  if (!hadFocus) return;
  QWidget* back = focusBefore_ && focusBefore_->isVisible() ? focusBefore_.data() : target_.data();
  if (back && back->isVisible()) back->setFocus(Qt::PopupFocusReason);
}

bool Popover::handleKey(QWidget* receiver, QKeyEvent& key) {
  if (!isVisible() || controllerAlive_.expired()) return false;
  // Escape closes wherever the key was sent, while the entry keys below need a receiver inside the
  // popover.
  if (key.key() == Qt::Key_Escape) {
    controller_.close();
    return true;
  }
  if (!walksEntries_ || !isWithin(receiver, this)) return false;
  const auto all = entries();
  if (all.empty()) return false;
  const auto at = std::find(all.begin(), all.end(), QApplication::focusWidget());
  QWidget* next = nullptr;
  switch (key.key()) {
    case Qt::Key_Down:
      // `at` is the end when no entry has the focus, so Down starts at the first and Up at the
      // last. Both wrap: with three entries, Down on the third goes to the first.
      next = at == all.end() || at + 1 == all.end() ? all.front() : *(at + 1);
      break;
    case Qt::Key_Up:
      next = at == all.end() || at == all.begin() ? all.back() : *(at - 1);
      break;
    case Qt::Key_Home:
      next = all.front();
      break;
    case Qt::Key_End:
      next = all.back();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Buttons take Enter only inside a dialog of their own; other entries handle it themselves.
      if (auto* button = at == all.end() ? nullptr : qobject_cast<QAbstractButton*>(*at)) {
        button->click();
        return true;
      }
      return false;
    default:
      return false;
  }
  next->setFocus(Qt::TabFocusReason);
  return true;
}

std::vector<QWidget*> Popover::entries() const {
  std::vector<QWidget*> found;
  if (!content_) return found;
  for (auto* widget : content_->findChildren<QWidget*>()) {
    // Visibility is asked relative to the popover, so entries are found even while the popover
    // itself is hidden.
    if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(this)) {
      found.push_back(widget);
    }
  }
  // Top to bottom as shown, whatever order they were made in.
  std::stable_sort(found.begin(), found.end(), [this](const QWidget* a, const QWidget* b) {
    const QPoint pa = a->mapTo(this, QPoint(0, 0));
    const QPoint pb = b->mapTo(this, QPoint(0, 0));
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
  });
  return found;
}

void Popover::reposition() {
  if (!host_) return;
  if (content_) content_->adjustSize();
  const QSize hint = sizeHint().expandedTo(minimumSizeHint());
  const QSizeF size = constraints_.constrain(QSizeF(hint));
  resize(size.toSize());
  // The content took its own hint above; at an unchanged popover size no
  // resize would stretch it back over the popover's width.
  layout_->invalidate();
  layout_->setGeometry(rect());
  // Placement is worked out in global coordinates, which is also how a PointAnchor's position is
  // taken; only the final move converts to the window's own.
  const QRectF hostBox(QPointF(host_->mapToGlobal(QPoint(0, 0))), QSizeF(host_->size()));
  const std::optional<QRectF> targetBox = globalBox(target_);
  QPointF topLeft;
  if (anchor_ && std::holds_alternative<PointAnchor>(*anchor_)) {
    topLeft = std::get<PointAnchor>(*anchor_).position;
  } else if (targetBox) {
    if (anchor_) {
      topLeft = alignedTopLeft(std::get<AlignmentAnchor>(*anchor_), *targetBox, size);
    } else {
      topLeft = alignedTopLeft(defaultMenuAnchor(), *targetBox, size);
      const double roomBelow = hostBox.bottom() - targetBox->bottom();
      const double roomAbove = targetBox->top() - hostBox.top();
      // At height 200 with 150 below and 400 above, 208 > 150 and the popover goes above. With
      // only 120 above it stays below, and the clamp shifts it into the window.
      if (size.height() + 8 > roomBelow && roomAbove > roomBelow) {
        topLeft = alignedTopLeft({{-1, 1}, {-1, -1}, {0, -8}}, *targetBox, size);
      }
    }
  } else {
    topLeft = hostBox.center() - QPointF(size.width() / 2, size.height() / 2);
  }
  // Keep the whole popover inside the window.
  const double x = std::clamp(topLeft.x(), hostBox.left(), std::max(hostBox.left(), hostBox.right() - size.width()));
  // std::clamp needs an upper bound no smaller than the lower one, hence the max. A popover taller
  // than the window starts at its top edge.
  const double y = std::clamp(topLeft.y(), hostBox.top(), std::max(hostBox.top(), hostBox.bottom() - size.height()));
  move(host_->mapFromGlobal(QPointF(x, y).toPoint()));
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
  // Only resizes matter: as a child of the window, the popover moves along with it.
  if (watched == host_ && event->type() == QEvent::Resize && isVisible()) reposition();
  return QFrame::eventFilter(watched, event);
}

}  // namespace tandrel::studio
