#pragma once

// Decoding image bytes that came from a dataset, which nobody checked: the
// reader may allocate at most a fixed amount, the image is decoded at the
// size it is shown at (never larger than itself), and any failure gives
// none, so that the view shows its "unavailable" text.

#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <optional>

namespace tandrel::data_grid {

// The most a decode may allocate, in megabytes.
inline constexpr int kImageAllocationLimitMb = 64;

// The image fitted inside `box` (aspect kept), in device pixels.
[[nodiscard]] std::optional<QImage> decodeImageToFit(QByteArrayView bytes, QSize box,
                                                     int allocationLimitMb = kImageAllocationLimitMb);

}  // namespace tandrel::data_grid
