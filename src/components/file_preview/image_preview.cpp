/*
 * Fetches a picture once, on first show, and paints it fitted to the widget. `receive` keeps an
 * SVG as a renderer and a raster picture as its encoded bytes, which `decodeForBox` decodes at
 * about the size the box needs and again when the box outgrows that copy. `state_` gates decoding
 * and painting, and failures to fetch, check or decode end in `showUnavailable`. A placeholder
 * child fills the widget until the picture is ready.
 */
#include "components/file_preview/image_preview.h"

#include "async/uncaught.h"
#include "components/svg/self_contained_svg.h"
#include "components/ui/page_views.h"
#include "tandrel/common/http_exchange.h"
#include "text/code_language.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace tandrel::studio {
namespace {

constexpr auto kImageFetchTimeout = std::chrono::seconds(60);

[[nodiscard]] bool namesSvg(const QString& path) { return svgExtensions().contains(ext(path.toStdString())); }

}  // namespace

const ExtensionSet& svgExtensions() {
  static const ExtensionSet set{"svg", "svgz"};
  return set;
}

bool isSvgUrl(const QUrl& url) {
  // The address may name the file in its path or in a `path` query parameter:
  // "/download?path=img%2Flogo.svg" is decoded to "img/logo.svg" and counts as SVG.
  return namesSvg(url.path()) || namesSvg(QUrlQuery(url).queryItemValue("path", QUrl::FullyDecoded));
}

// Centres the scaled picture on the box. A 200x100 picture in a 100x100 box becomes 100x50 at y 25
// with `contain`; any other fit covers the box, giving 200x100 at x -50, and the caller has to
// clip. An empty picture or box returns the box unchanged.
QRectF fittedRect(const QSizeF& picture, const QRectF& box, BoxFit fit) {
  if (picture.isEmpty() || box.isEmpty()) return box;
  const QSizeF size =
      picture.scaled(box.size(), fit == BoxFit::contain ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
  return {box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(), size.height()};
}

ImagePreview::ImagePreview(QUrl url, BoxFit fit, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), fit_(fit) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setPlaceholder(new CenteredProgress);
}

ImagePreview::~ImagePreview() = default;

QSize ImagePreview::sizeHint() const {
  // Each side is capped separately, so 1600x300 hints 800x300; painting still keeps the picture's
  // proportions.
  if (pictureSize_) return pictureSize_->boundedTo(QSize(800, 600));
  return QWidget::sizeHint();
}

void ImagePreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!started_) start();
}

void ImagePreview::start() {
  started_ = true;
  HttpExchangeRequest request;
  request.url = url_;
  request.timeout = kImageFetchTimeout;
  request.maxResponseBytes = kImageMaxBytes;
  sendHttpExchange(std::move(request))
      .then(
          this,
          [this](const HttpExchangeResponse& response) {
            if (response.status < 200 || response.status > 299) {
              showUnavailable();
            } else {
              receive(response.body);
            }
          },
          [this](const std::exception_ptr&) { showUnavailable(); });
}

void ImagePreview::receive(const QByteArray& bytes) {
  if (isSvg()) {
    const auto svg = selfContainedSvg(bytes);
    if (!svg) return showUnavailable();
    auto renderer = std::make_unique<QSvgRenderer>();
    if (!renderer->load(*svg) || !renderer->isValid()) return showUnavailable();
    // The view box gives the proportions, with the default size as fallback. Without either there
    // is nothing to fit, so the picture counts as unavailable.
    QSizeF size = renderer->viewBoxF().size();
    if (size.isEmpty()) size = renderer->defaultSize();
    if (size.isEmpty()) return showUnavailable();
    // Rounding can take a tiny side to zero, which `fittedRect` would treat as an empty picture;
    // hence the minimum of 1x1.
    pictureSize_ = size.toSize().expandedTo(QSize(1, 1));
    svg_ = std::move(renderer);
  } else {
    // A raster name does not keep the reader from taking SVG content.
    const auto picture = selfContainedImage(bytes);
    if (!picture) return showUnavailable();
    QBuffer buffer;
    buffer.setData(*picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kImageAllocationLimitMb);
    if (!reader.canRead()) return showUnavailable();
    // The encoded bytes are kept, not just a decoded image, so a larger box later can be decoded
    // sharply from the source.
    bytes_ = *picture;
  }
  state_ = State::shown;
  setPlaceholder(nullptr);
  decodeForBox();
  // `decodeForBox` may itself have switched to unavailable, so the state is checked again.
  if (state_ == State::shown) update();
}

void ImagePreview::decodeForBox() {
  // `bytes_` stays empty for an SVG, which needs no decoding for its box.
  if (state_ != State::shown || bytes_.isEmpty()) return;
  // Works in device pixels: a 400x300 widget at ratio 2 asks for an 800x600 picture.
  const qreal ratio = devicePixelRatioF();
  const QSizeF box = QSizeF(size()) * ratio;
  if (box.isEmpty()) return;
  if (pictureSize_) {
    const QSizeF wanted = fittedRect(QSizeF(*pictureSize_), QRectF(QPointF(), box), fit_).size();
    // Capped at the picture's own size, so a copy decoded in full is never decoded again. A
    // 4000x2000 picture in a 1000x1000 box needs 1000x500, and that copy also serves smaller
    // boxes.
    const QSize needed = wanted.toSize().boundedTo(*pictureSize_);
    // The copy we have is sharp enough for this box.
    if (!decoded_.isNull() && decoded_.width() >= needed.width() && decoded_.height() >= needed.height()) return;
  }

  QBuffer buffer;
  buffer.setData(bytes_);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kImageAllocationLimitMb);
  reader.setAutoTransform(true);
  QSize own = reader.size();
  // `size` reports the picture as stored, before its orientation is applied. This flag is also
  // part of the 270 degree turn, so both swap the sides: 4000x3000 is fitted as 3000x4000.
  const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
  if (own.isValid() && turned) own.transpose();
  if (own.isValid() && !own.isEmpty()) {
    pictureSize_ = own;
    QSize target = fittedRect(QSizeF(own), QRectF(QPointF(), box), fit_).size().toSize().boundedTo(own);
    target = target.expandedTo(QSize(1, 1));
    if (target != own) {
      if (turned) target.transpose();  // the reader scales before it turns
      reader.setScaledSize(target);
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return showUnavailable();
  if (!pictureSize_) pictureSize_ = image.size();
  // A reader that could not tell the size beforehand decoded it whole: keep
  // only what the box needs.
  const QSize needed =
      fittedRect(QSizeF(image.size()), QRectF(QPointF(), box), fit_).size().toSize().expandedTo(QSize(1, 1));
  // Shrinks only when both sides are larger than needed, so a small picture is not enlarged in
  // memory. `needed` already has the right proportions, up to rounding.
  if (image.width() > needed.width() && image.height() > needed.height()) {
    image = image.scaled(needed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  decoded_ = std::move(image);
  // `sizeHint` depends on `pictureSize_`, which may just have become known.
  updateGeometry();
}

void ImagePreview::showUnavailable() {
  // Leaving `shown` stops painting and decoding, so the picture data can be dropped here.
  state_ = State::unavailable;
  bytes_.clear();
  svg_.reset();
  decoded_ = QImage();
  auto* text = new CenteredText("No preview available");
  text->setTextStyle("muted");
  setPlaceholder(text);
}

void ImagePreview::setPlaceholder(QWidget* placeholder) {
  // The old placeholder is deleted before the new one enters the layout, so the two never share
  // the space. Passing null just removes it.
  delete placeholder_.data();
  placeholder_ = placeholder;
  if (placeholder) layout()->addWidget(placeholder);
}

void ImagePreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  decodeForBox();
}

void ImagePreview::paintEvent(QPaintEvent*) {
  if (state_ != State::shown) return;
  async::runGuarded(
      [&] {
        QPainter painter(this);
        // A covering fit reaches beyond the widget, and the clip cuts off the overhang.
        painter.setClipRect(rect());
        if (svg_) {
          // The renderer draws from the vector data on every paint, so an SVG stays sharp at any
          // size without a cached copy.
          svg_->render(&painter, fittedRect(QSizeF(*pictureSize_), QRectF(rect()), fit_));
        } else if (!decoded_.isNull()) {
          painter.setRenderHint(QPainter::SmoothPixmapTransform);
          painter.drawImage(fittedRect(QSizeF(decoded_.size()), QRectF(rect()), fit_), decoded_);
        }
      },
      "image preview paint");
}

}  // namespace tandrel::studio
