/*
 * Keeps one child widget at a size of area times `scale_`, placed at `offset_`. Wheel, pinch and
 * `setScale` go through `zoomBy`, drags through `panBy`, and both end in `place`, which corrects
 * the offset and sets the child's geometry. A resize runs `place` again with the same scale.
 */
#include "components/file_preview/zoom_pan_area.h"

#include "async/uncaught.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {
namespace {

// The child's position along one axis: no gap at either edge while it is
// longer than the area, centred while it is shorter.
double clampAxis(double position, double childLength, double areaLength) {
  // At scale 0.8 in an area of 800 the child is 640 long and sits at 80. At 1000 long its position
  // may run from -200 to 0.
  if (childLength <= areaLength) return (areaLength - childLength) / 2;
  return std::clamp(position, areaLength - childLength, 0.0);
}

}  // namespace

ZoomPanArea::ZoomPanArea(QWidget* child, double minScale, double maxScale, QWidget* parent)
    : QWidget(parent), child_(child), minScale_(minScale), maxScale_(std::max(minScale, maxScale)) {
  // The upper limit is raised to the lower one if need be, since `std::clamp` requires ordered
  // bounds.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  if (child) child->setParent(this);
  setCursor(Qt::OpenHandCursor);
}

// Turns the absolute scale into a factor about the centre; a zero, negative or non-finite scale is
// ignored by `zoomBy`.
void ZoomPanArea::setScale(double scale) { zoomBy(scale / scale_, QRectF(rect()).center()); }

void ZoomPanArea::zoomBy(double factor, QPointF focal) {
  if (!std::isfinite(factor) || factor <= 0) return;
  const double next = std::clamp(scale_ * factor, minScale_, maxScale_);
  // The ratio really applied, not `factor`: from 2.4, a step of 1.1 stops at a limit of 2.5, and
  // moving the offset by the full step would shift the focal point.
  const double applied = next / scale_;
  // The point under the focal point stays there.
  offset_ = focal - (focal - offset_) * applied;
  scale_ = next;
  place();
}

void ZoomPanArea::panBy(QPointF delta) {
  offset_ += delta;
  place();
}

// May override the focal point or a pan to keep the edge rules. `offset_` keeps its fraction; only
// the geometry is rounded.
void ZoomPanArea::place() {
  const QSizeF area = size();
  const QSizeF scaled = area * scale_;
  offset_ = {clampAxis(offset_.x(), scaled.width(), area.width()),
             clampAxis(offset_.y(), scaled.height(), area.height())};
  if (child_) child_->setGeometry(QRectF(offset_, scaled).toRect());
}

void ZoomPanArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void ZoomPanArea::wheelEvent(QWheelEvent* event) {
  async::runGuarded(
      [&] {
        // Qt reports 120 units for a usual wheel notch, so two notches zoom by 1.21 and finer
        // wheels give fractions.
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0) zoomBy(std::pow(kWheelStep, notches), event->position());
        event->accept();
      },
      "zoom wheel");
}

void ZoomPanArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void ZoomPanArea::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_) return QWidget::mouseMoveEvent(event);
  async::runGuarded(
      [&] {
        panBy(event->position() - *dragFrom_);
        // Each move pans only by the distance since the previous one, so turning back at an edge
        // takes effect at once.
        dragFrom_ = event->position();
      },
      "zoom pan");
}

void ZoomPanArea::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && dragFrom_) {
    dragFrom_.reset();
    setCursor(Qt::OpenHandCursor);
  }
  QWidget::mouseReleaseEvent(event);
}

bool ZoomPanArea::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture value is a relative change: 0.05 zooms by 1.05.
      async::runGuarded([&] { zoomBy(1 + gesture->value(), gesture->position()); }, "zoom pinch");
      return true;
    }
  }
  return QWidget::event(event);
}

}  // namespace tandrel::studio
