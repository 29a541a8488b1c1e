#pragma once

// The full-window viewer of an image cell: black, the image fitted inside
// with 24 pixels around it, zoomed with the wheel up to 2.5 times and moved
// by dragging once zoomed; "Preview unavailable" when the bytes are not an
// image it can decode. A close button at the top left and Escape close it.
//
// `ImageViewerOverlay` hosts it over the window of the view that owns it.

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace tandrel::data_grid {

inline constexpr double kImageViewerPadding = 24;
inline constexpr double kImageViewerMaxZoom = 2.5;

class DatasetImageViewer final : public QWidget {
public:
  DatasetImageViewer(QByteArray bytes, std::function<void()> close, QWidget* parent = nullptr);

  [[nodiscard]] bool hasImage() const { return image_.has_value(); }
  [[nodiscard]] double zoom() const { return zoom_; }
  // Where the image is drawn (widget coordinates); empty without an image.
  [[nodiscard]] QRectF imageRect() const;
  [[nodiscard]] QPushButton* closeButton() const { return closeButton_; }
  // Zooms by `factor` around `at` (widget coordinates), within 1 … 2.5.
  void zoomBy(double factor, QPointF at);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void decode();
  [[nodiscard]] QRectF fittedRect() const;
  void clampPan();

  QByteArray bytes_;
  std::function<void()> close_;
  std::optional<QImage> image_;
  QSize sourceSize_;
  QSize decodedFor_;
  double zoom_ = 1;
  QPointF pan_;
  std::optional<QPointF> dragFrom_;
  QPushButton* closeButton_;
};

class ImageViewerOverlay final {
public:
  // `host` is the view whose window the viewer covers.
  explicit ImageViewerOverlay(QWidget* host) : host_(host) {}
  ~ImageViewerOverlay();
  ImageViewerOverlay(const ImageViewerOverlay&) = delete;
  ImageViewerOverlay& operator=(const ImageViewerOverlay&) = delete;

  // Shows the viewer over the host's window (nothing for empty bytes).
  void open(const QByteArray& bytes);
  void hide();
  [[nodiscard]] DatasetImageViewer* viewer() const { return viewer_; }
  [[nodiscard]] bool isShown() const { return viewer_ != nullptr; }

private:
  class Follower;
  QPointer<QWidget> host_;
  QPointer<DatasetImageViewer> viewer_;
  QPointer<QObject> follower_;
};

}  // namespace tandrel::data_grid
