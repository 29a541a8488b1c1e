#pragma once

// Decoding thread images with bounds: every reader has an allocation limit,
// and a raster picture is decoded at no more pixels than its box needs (and
// never more than it has), so a hostile or huge file from a room or an
// agent cannot exhaust memory. SVG is drawn as vectors into its box.

#include "components/file_preview/image_preview.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace tandrel::chat {

struct DecodedThreadImage {
  QImage image;
  QSize ownSize;  // the picture's own size
};

// The picture fitted into `box` (device pixels) with `fit`; none when the
// bytes do not decode or exceed the allocation limit.
[[nodiscard]] std::optional<DecodedThreadImage> decodeThreadImage(const QByteArray& bytes, const QString& mimeType,
                                                                  QSize box, studio::BoxFit fit);

}  // namespace tandrel::chat
