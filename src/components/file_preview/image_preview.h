#pragma once

// A picture fetched from its download address and drawn into the box the
// preview gets: raster formats through QImageReader, SVG and SVGZ as
// vectors. A picture that cannot be fetched or decoded shows "No preview
// available" instead; a centred progress indicator shows while it loads.
//
// Raster pictures are decoded at no more pixels than the box needs (never
// more than the picture has), under a decoder allocation limit, so a huge or
// hostile file cannot exhaust memory; a box that grows (a zoom) decodes the
// picture again, sharper, up to its own size.

#include "components/file_preview/file_kind.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QSvgRenderer;

namespace tandrel::studio {

// How a picture fills its box: wholly inside it, or covering it (cut at the
// sides that overflow). Centred either way.
enum class BoxFit { contain, cover };

// "svg", "svgz".
[[nodiscard]] const ExtensionSet& svgExtensions();
// Whether the address's path, or its query parameter "path", names an SVG file.
[[nodiscard]] bool isSvgUrl(const QUrl& url);

// The largest decoded raster picture, in megabytes.
inline constexpr int kImageAllocationLimitMb = 256;
// The largest picture file fetched.
inline constexpr qint64 kImageMaxBytes = qint64(64) << 20;

// Where `picture` (of this size) goes in `box` with `fit`.
[[nodiscard]] QRectF fittedRect(const QSizeF& picture, const QRectF& box, BoxFit fit);

class ImagePreview final : public QWidget {
public:
  enum class State { loading, shown, unavailable };

  ImagePreview(QUrl url, BoxFit fit, QWidget* parent = nullptr);
  ~ImagePreview() override;

  [[nodiscard]] const QUrl& url() const { return url_; }
  [[nodiscard]] BoxFit fit() const { return fit_; }
  [[nodiscard]] bool isSvg() const { return isSvgUrl(url_); }
  [[nodiscard]] State state() const { return state_; }
  // The picture's own size (none until it is decoded).
  [[nodiscard]] std::optional<QSize> pictureSize() const { return pictureSize_; }
  // The raster picture as decoded now (null for SVG or before decoding).
  [[nodiscard]] const QImage& decoded() const { return decoded_; }

  [[nodiscard]] QSize sizeHint() const override;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void start();
  void receive(const QByteArray& bytes);
  void showUnavailable();
  // Decodes the raster picture again when the box needs more pixels than
  // the decoded copy has.
  void decodeForBox();
  void setPlaceholder(QWidget* placeholder);

  QUrl url_;
  BoxFit fit_;
  State state_ = State::loading;
  bool started_ = false;
  QByteArray bytes_;
  std::unique_ptr<QSvgRenderer> svg_;
  std::optional<QSize> pictureSize_;
  QImage decoded_;
  QPointer<QWidget> placeholder_;
};

}  // namespace tandrel::studio
