/*
 * Draws one thread image and works out how large a raster copy it needs. An SVG is parsed once in
 * the constructor and kept as a renderer; other types are decoded from the record's bytes during
 * paint, or by a direct call to decodeForBox, and the result is reused until the box outgrows it.
 * Both routes fill pictureSize_, which the paint needs to fit the picture into the box. A failure
 * on either route ends in markUnavailable, after which nothing is decoded or drawn.
 */
#include "components/chat/images/chat_thread_image_picture.h"

#include "async/event_loop.h"
#include "async/uncaught.h"
#include "components/chat/images/chat_thread_image_decode.h"
#include "components/svg/self_contained_svg.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSvgRenderer>

namespace tandrel::chat {

ThreadImagePicture::ThreadImagePicture(ThreadImageRecord record, studio::BoxFit fit, QWidget* parent)
    : QWidget(parent), record_(std::move(record)), fit_(fit) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (ImageMime::isSvg(record_.mimeType)) {
    auto renderer = std::make_unique<QSvgRenderer>();
    const auto svg = studio::selfContainedSvg(record_.bytes);
    // Vectors are drawn into the box whatever size they declare.
    if (svg && renderer->load(*svg) && renderer->isValid()) {
      // If the view box and the default size are both empty, svg_ stays null and the picture is
      // marked unavailable below.
      QSizeF size = renderer->viewBoxF().size();
      if (size.isEmpty()) size = renderer->defaultSize();
      if (!size.isEmpty()) {
        // Rounding would turn a side of 0.3 into 0, so each side is kept at 1 or more.
        pictureSize_ = size.toSize().expandedTo(QSize(1, 1));
        svg_ = std::move(renderer);
      }
    }
    if (!svg_) markUnavailable();
  }
}

ThreadImagePicture::~ThreadImagePicture() = default;

void ThreadImagePicture::setCornerRadius(qreal radius) {
  radius_ = radius;
  update();
}

void ThreadImagePicture::decodeForBox() {
  if (unavailable_ || svg_) return;
  const qreal ratio = devicePixelRatioF();
  QSize box = (QSizeF(size()) * ratio).toSize();
  if (maxDecode_) box = box.boundedTo(*maxDecode_);
  if (box.isEmpty()) return;
  if (!decoded_.isNull() && pictureSize_) {
    // Bounding by the picture's own size stops pointless work: a 100x80 picture already decoded
    // whole is not decoded again when the box grows to 500 wide.
    const QSize needed = studio::fittedRect(QSizeF(*pictureSize_), QRectF(QPointF(), QSizeF(box)), fit_)
                             .size()
                             .toSize()
                             .boundedTo(*pictureSize_);
    // The copy we have is sharp enough for this box.
    if (decoded_.width() >= needed.width() && decoded_.height() >= needed.height()) return;
  }
  auto decoded = decodeThreadImage(record_.bytes, record_.mimeType, box, fit_);
  if (!decoded) return markUnavailable();
  decoded_ = std::move(decoded->image);
  pictureSize_ = decoded->ownSize;
}

void ThreadImagePicture::markUnavailable() {
  if (unavailable_) return;
  unavailable_ = true;
  decoded_ = QImage();
  // The owner replaces this view; not from inside its own paint.
  QPointer<ThreadImagePicture> self(this);
  // The callback is looked up when the microtask runs, so an owner that sets it right after
  // construction still hears of an SVG that failed in the constructor.
  async::scheduleMicrotask([self] {
    if (self && self->onUnavailable_) self->onUnavailable_();
  });
}

void ThreadImagePicture::paintEvent(QPaintEvent*) {
  try {
    decodeForBox();
    if (unavailable_ || !pictureSize_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    if (radius_ > 0) {
      QPainterPath clip;
      clip.addRoundedRect(box, radius_, radius_);
      painter.setClipPath(clip);
    } else {
      painter.setClipRect(box);
    }
    const QRectF target = studio::fittedRect(QSizeF(*pictureSize_), box, fit_);
    if (svg_) {
      svg_->render(&painter, target);
    } else if (!decoded_.isNull()) {
      painter.drawImage(target, decoded_);
    }
  } catch (...) {
    async::reportUncaught(std::current_exception(), "thread image paint");
  }
}

}  // namespace tandrel::chat
