/*
 * Turns a picture's bytes into a QImage no bigger than its target box calls for, and reports the
 * size the picture had before scaling. The bytes first pass through selfContainedImage, and its
 * output is what gets decoded. HEIF goes to HeifImageHandler and the rest to QImageReader; both
 * paths get their target from decodeSize.
 */
#include "components/chat/images/chat_thread_image_decode.h"

#include "components/chat/images/chat_thread_image_heif.h"
#include "components/svg/self_contained_svg.h"
#include "conversation/media/thread_image_record.h"

#include <QBuffer>
#include <QImageReader>

namespace tandrel::chat {
namespace {

// The size to decode at: what the box needs of a picture this big.
QSize decodeSize(QSize own, QSize box, studio::BoxFit fit) {
  // A 4000 × 10 picture contained in a 100 × 100 box comes to 100 × 0.25, which rounds to a height
  // of 0; the lower bound makes it 100 × 1.
  const QSizeF wanted = studio::fittedRect(QSizeF(own), QRectF(QPointF(), QSizeF(box)), fit).size();
  return wanted.toSize().boundedTo(own).expandedTo(QSize(1, 1));
}

std::optional<DecodedThreadImage> decodeHeif(QBuffer& buffer, QSize box, studio::BoxFit fit) {
  HeifImageHandler handler;
  handler.setDevice(&buffer);
  // The limit is kept in megabytes and the handler wants bytes; widening before the shift keeps it
  // from overflowing an int.
  handler.setAllocationLimit(qint64(studio::kImageAllocationLimitMb) << 20);
  const QSize own = handler.option(QImageIOHandler::Size).toSize();
  if (!own.isValid() || own.isEmpty()) return std::nullopt;
  handler.setOption(QImageIOHandler::ScaledSize, decodeSize(own, box, fit));
  QImage image;
  if (!handler.read(&image) || image.isNull()) return std::nullopt;
  return DecodedThreadImage{std::move(image), own};
}

}  // namespace

std::optional<DecodedThreadImage> decodeThreadImage(const QByteArray& bytes, const QString& mimeType, QSize box,
                                                    studio::BoxFit fit) {
  if (bytes.isEmpty() || box.isEmpty()) return std::nullopt;
  const auto picture = studio::selfContainedImage(bytes);
  if (!picture) return std::nullopt;
  QBuffer buffer;
  buffer.setData(*picture);
  buffer.open(QIODevice::ReadOnly);
  // Either the declared type or the leading bytes are enough. canRead only peeks, so the reader
  // chosen still starts at the first byte.
  if (ImageMime::isHeif(mimeType) || HeifImageHandler::canRead(&buffer)) return decodeHeif(buffer, box, fit);

  QImageReader reader(&buffer);
  reader.setAllocationLimit(studio::kImageAllocationLimitMb);
  reader.setAutoTransform(true);
  QSize own = reader.size();
  // The reader reports the size as stored. A quarter turn swaps the sides: 4000 × 3000 is seen as
  // 3000 × 4000, and that is what must be fitted into the box.
  const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
  if (own.isValid() && turned) own.transpose();
  if (own.isValid() && !own.isEmpty()) {
    QSize target = decodeSize(own, box, fit);
    if (target != own) {
      if (turned) target.transpose();  // the reader scales before it turns
      reader.setScaledSize(target);
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  if (!own.isValid() || own.isEmpty()) {
    // A reader that could not tell the size beforehand decoded it whole:
    // keep only what the box needs.
    own = image.size();
    const QSize needed = decodeSize(own, box, fit);
    if (needed != own) image = image.scaled(needed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return DecodedThreadImage{std::move(image), own};
}

}  // namespace tandrel::chat
