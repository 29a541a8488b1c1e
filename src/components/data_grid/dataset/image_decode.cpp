#include "components/data_grid/dataset/image_decode.h"

#include "components/svg/self_contained_svg.h"

#include <QBuffer>
#include <QImageReader>

namespace tandrel::data_grid {

std::optional<QImage> decodeImageToFit(QByteArrayView bytes, QSize box, int allocationLimitMb) {
  if (bytes.isEmpty() || box.width() <= 0 || box.height() <= 0) return std::nullopt;
  // The reader reads the caller's bytes in place (unless they are SVG).
  const auto picture = studio::selfContainedImage(QByteArray::fromRawData(bytes.data(), bytes.size()));
  if (!picture) return std::nullopt;
  QByteArray data = *picture;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  reader.setAllocationLimit(allocationLimitMb);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid()) {
    if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
    // Formats that decode at a smaller size never allocate the full image.
    if (size.width() > box.width() || size.height() > box.height()) {
      reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  if (image.width() > box.width() || image.height() > box.height()) {
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::FastTransformation);
  }
  return image;
}

}  // namespace tandrel::data_grid
