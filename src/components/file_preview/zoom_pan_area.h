#pragma once

// A zoomable, pannable area around one view: the wheel (or a pinch) zooms
// about the pointer between the area's limits, a drag pans. The view is
// laid out at the area's size times the zoom, so views that draw to their
// box (the image preview) draw sharper as they grow; it never leaves a gap
// at an edge while it is larger than the area, and it stays centred while
// it is smaller.
//
// `fileViewer` puts the image viewer's preview in one with a maximum zoom
// of 2.5 and the video viewer's with the default limits.

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tandrel::studio {

class ZoomPanArea final : public QWidget {
public:
  static constexpr double kDefaultMinScale = 0.8;
  static constexpr double kDefaultMaxScale = 2.5;
  // How much one wheel notch zooms.
  static constexpr double kWheelStep = 1.1;

  explicit ZoomPanArea(QWidget* child, double minScale = kDefaultMinScale, double maxScale = kDefaultMaxScale,
                       QWidget* parent = nullptr);

  [[nodiscard]] QWidget* child() const { return child_; }
  [[nodiscard]] double scale() const { return scale_; }
  [[nodiscard]] double minScale() const { return minScale_; }
  [[nodiscard]] double maxScale() const { return maxScale_; }
  // The child's top-left corner in the area.
  [[nodiscard]] QPointF offset() const { return offset_; }

  // Multiplies the zoom by `factor` (within the limits), keeping the point
  // under `focal` (area coordinates) where it is.
  void zoomBy(double factor, QPointF focal);
  void setScale(double scale);
  void panBy(QPointF delta);

protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

private:
  void place();

  QPointer<QWidget> child_;
  double minScale_;
  double maxScale_;
  double scale_ = 1;
  QPointF offset_;
  std::optional<QPointF> dragFrom_;
};

}  // namespace tandrel::studio
