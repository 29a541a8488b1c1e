/*
 * Draws one image over a window on black, with wheel zoom, left-button dragging and closing. The
 * widget keeps the encoded bytes and decodes them on a resize, or at the first paint if nothing
 * has been decoded yet. Painting maps the result into imageRect(), which is the fitted rectangle
 * scaled by the zoom and shifted by the pan. Changes of zoom, pan or size end in clampPan(), which
 * keeps the pan within the overhang. The overlay holds one viewer at a time, and the viewer's
 * close callback leads back to the overlay's hide().
 */
#include "components/data_grid/dataset/image_viewer.h"

#include "async/uncaught.h"
#include "components/data_grid/dataset/image_decode.h"
#include "components/svg/self_contained_svg.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"

#include <QEvent>
#include <QImageReader>
#include <QBuffer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tandrel::data_grid {

namespace {

// An invalid size is no error here: fittedRect() then falls back to the decoded image's own size.
QSize declaredSize(const QByteArray& bytes) {
  const auto picture = studio::selfContainedImage(bytes);
  if (!picture) return {};
  // The buffer points at this array without copying it, so the array has to outlive the reader.
  QByteArray data = *picture;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  return reader.size();
}

}  // namespace

DatasetImageViewer::DatasetImageViewer(QByteArray bytes, std::function<void()> close, QWidget* parent)
    : QWidget(parent), bytes_(std::move(bytes)), close_(std::move(close)) {
  setObjectName("DatasetImageViewer");
  // Qt no longer clears the background, so paintEvent() must fill the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  sourceSize_ = declaredSize(bytes_);
  closeButton_ = studio::glyphButton(studio::icons::kClose, 18, "icon", QStringLiteral("Close"), QColor(Qt::white));
  closeButton_->setParent(this);
  closeButton_->move(12, 12);
  QObject::connect(closeButton_, &QPushButton::clicked, this, [this] {
    if (close_) async::runGuarded(close_, "image viewer close");
  });
}

// Example: a 1048 × 848 widget leaves an area of 1000 × 800, so a 4000 × 2000 image is shown 1000
// × 500 at (24, 174). Empty without an image or when the padding uses up the widget.
QRectF DatasetImageViewer::fittedRect() const {
  const QRectF area = QRectF(rect()).adjusted(kImageViewerPadding, kImageViewerPadding, -kImageViewerPadding,
                                              -kImageViewerPadding);
  if (!image_ || area.width() <= 0 || area.height() <= 0) return {};
  // Only the proportions matter, as scaled() sets the extent; the declared size has them without
  // the rounding of a scaled decode.
  QSizeF natural = sourceSize_.isValid() ? QSizeF(sourceSize_) : QSizeF(image_->size()) / image_->devicePixelRatio();
  // Contained: as large as fits the area.
  const QSizeF size = natural.scaled(area.size(), Qt::KeepAspectRatio);
  return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// The zoom grows the fitted box around its centre and the pan is added last, so a zero pan keeps
// the image centred.
QRectF DatasetImageViewer::imageRect() const {
  const QRectF fitted = fittedRect();
  if (fitted.isEmpty()) return {};
  const QSizeF size = fitted.size() * zoom_;
  return QRectF(fitted.center() - QPointF(size.width() / 2, size.height() / 2) + pan_, size);
}

// The box is the widget at full zoom in device pixels, so zooming needs no new decode: 800 × 600
// at ratio 2 asks for 4000 × 3000. Each side is at least 1, so decodedFor_ is never empty once
// set, which paintEvent() tests.
void DatasetImageViewer::decode() {
  const qreal ratio = devicePixelRatioF();
  const QSizeF area = QSizeF(size()) * kImageViewerMaxZoom * ratio;
  const QSize box(std::max(1, int(area.width())), std::max(1, int(area.height())));
  if (box == decodedFor_) return;
  // Recorded before decoding, so that a failed decode is not repeated for the same box.
  decodedFor_ = box;
  image_ = decodeImageToFit(QByteArrayView(bytes_), box);
  if (image_) image_->setDevicePixelRatio(ratio);
}

void DatasetImageViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  async::runGuarded([this] { decode(); }, "image viewer decode");
  // A smaller widget has less overhang, so the old pan may now reach too far.
  clampPan();
}

void DatasetImageViewer::paintEvent(QPaintEvent*) {
  async::runGuarded(
      [this] {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (decodedFor_.isEmpty()) decode();
        if (!image_) {
          painter.setPen(QColor(0xd4, 0xd4, 0xd8));
          painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Preview unavailable"));
          return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(imageRect(), *image_);
      },
      "image viewer paint");
}

// Example: a fitted width of 1000 at zoom 1.5 allows 250 either way; at zoom 1 both limits are 0,
// which centres the image again.
void DatasetImageViewer::clampPan() {
  const QRectF fitted = fittedRect();
  if (fitted.isEmpty()) {
    pan_ = {};
    return;
  }
  // The zoomed image may move by as much as it overhangs the fitted box.
  const double x = fitted.width() * (zoom_ - 1) / 2;
  const double y = fitted.height() * (zoom_ - 1) / 2;
  pan_.setX(std::clamp(pan_.x(), -x, x));
  pan_.setY(std::clamp(pan_.y(), -y, y));
}

void DatasetImageViewer::zoomBy(double factor, QPointF at) {
  const QRectF before = imageRect();
  const double next = std::clamp(zoom_ * factor, 1.0, kImageViewerMaxZoom);
  if (before.isEmpty() || next == zoom_) return;
  // The point under the pointer stays under it.
  const QPointF relative = (at - before.topLeft());
  const double scale = next / zoom_;
  zoom_ = next;
  const QRectF after = imageRect();
  // Example on one axis: a box from 0 to 100 zoomed from 1 to 2 at 25 would start at -50 and put
  // that point at 0, so the pan grows by 25. The clamp after this may still move the point when
  // the image would leave its limits.
  pan_ += (before.topLeft() + relative) - (after.topLeft() + relative * scale);
  clampPan();
  update();
}

void DatasetImageViewer::wheelEvent(QWheelEvent* event) {
  event->accept();
  // A usual wheel notch is 120 units: one up zooms by 1.25, one down by 0.8.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  async::runGuarded([&] { zoomBy(std::pow(1.25, steps), event->position()); }, "image viewer zoom");
}

void DatasetImageViewer::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragFrom_ = event->position();
  event->accept();
}

void DatasetImageViewer::mouseMoveEvent(QMouseEvent* event) {
  // The button test ends a drag, since a release does not reset dragFrom_.
  if (!dragFrom_ || !(event->buttons() & Qt::LeftButton)) return;
  pan_ += event->position() - *dragFrom_;
  // Moves on even when the clamp swallows the step, so turning back at an edge moves the image at
  // once.
  dragFrom_ = event->position();
  clampPan();
  update();
}

void DatasetImageViewer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (close_) async::runGuarded(close_, "image viewer close");
    return;
  }
  QWidget::keyPressEvent(event);
}

// Keeps the viewer over the whole window as the window changes size.
class ImageViewerOverlay::Follower final : public QObject {
public:
  // The viewer owns the follower, so the filter goes away with the viewer.
  Follower(QWidget* window, DatasetImageViewer* viewer) : QObject(viewer), window_(window), viewer_(viewer) {
    window_->installEventFilter(this);
  }
  ~Follower() override {
    if (window_) window_->removeEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize && viewer_) viewer_->setGeometry(window_->rect());
    return false;
  }

private:
  QPointer<QWidget> window_;
  QPointer<DatasetImageViewer> viewer_;
};

ImageViewerOverlay::~ImageViewerOverlay() { hide(); }

void ImageViewerOverlay::open(const QByteArray& bytes) {
  if (bytes.isEmpty() || !host_) return;
  hide();
  QWidget* window = host_->window();
  // As a child of the window the viewer dies with it, and the QPointer then reads null.
  viewer_ = new DatasetImageViewer(bytes, [this] { hide(); }, window);
  viewer_->setGeometry(window->rect());
  follower_ = new Follower(window, viewer_);
  viewer_->show();
  viewer_->raise();
  // Escape reaches keyPressEvent() only while the viewer has the focus.
  viewer_->setFocus(Qt::OtherFocusReason);
}

void ImageViewerOverlay::hide() {
  if (!viewer_) return;
  auto* viewer = viewer_.data();
  // Cleared first, so a nested hide() returns early and isShown() is already false.
  viewer_ = nullptr;
  viewer->hide();
  // The close button that asked for this is still running its click.
  viewer->deleteLater();
}

}  // namespace tandrel::data_grid
