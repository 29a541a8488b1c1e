#pragma once

// One thread image drawn into its box: raster pictures decoded (bounded) at
// the box's size in device pixels and decoded again, sharper, when the box
// grows; SVG drawn as vectors. Corners may be rounded. A picture that does
// not decode tells its owner once, through `onUnavailable`, and draws
// nothing.

#include "components/file_preview/image_preview.h"
#include "conversation/media/thread_image_record.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QSvgRenderer;

namespace tandrel::chat {

class ThreadImagePicture final : public QWidget {
public:
  ThreadImagePicture(ThreadImageRecord record, studio::BoxFit fit, QWidget* parent = nullptr);
  ~ThreadImagePicture() override;

  void setCornerRadius(qreal radius);
  // The largest box decoded for, in device pixels (none: the widget's size).
  void setMaximumDecodeSize(std::optional<QSize> size) { maxDecode_ = size; }
  void setOnUnavailable(std::function<void()> onUnavailable) { onUnavailable_ = std::move(onUnavailable); }

  [[nodiscard]] const ThreadImageRecord& record() const { return record_; }
  [[nodiscard]] studio::BoxFit fit() const { return fit_; }
  [[nodiscard]] bool isSvg() const { return svg_ != nullptr; }
  [[nodiscard]] bool isUnavailable() const { return unavailable_; }
  // The raster picture as decoded now (null for SVG, before the first paint,
  // or when unavailable).
  [[nodiscard]] const QImage& decoded() const { return decoded_; }
  // The picture's own size once known.
  [[nodiscard]] std::optional<QSize> pictureSize() const { return pictureSize_; }
  // Decodes for the current box now (painting does it too).
  void decodeForBox();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void markUnavailable();

  ThreadImageRecord record_;
  studio::BoxFit fit_;
  qreal radius_ = 0;
  std::optional<QSize> maxDecode_;
  std::unique_ptr<QSvgRenderer> svg_;
  QImage decoded_;
  std::optional<QSize> pictureSize_;
  bool unavailable_ = false;
  std::function<void()> onUnavailable_;
};

}  // namespace tandrel::chat
