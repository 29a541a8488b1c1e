#pragma once

// SVG from a room or its files as the renderer may see it. Qt's SVG
// renderer reads whatever an <image> names (a local file, a named pipe that
// blocks the event loop for ever, /dev/stdin) and the style sheet an
// "xml-stylesheet" instruction names, and its image plugin decodes SVG
// found in any picture's bytes. Every place that draws pictures from
// outside goes through these first.

#include <QByteArray>

#include <optional>

namespace tandrel::studio {

// `svg` (gzip-compressed SVGZ too) without what refers outside it: every
// <image> whose reference is not a "data:" URL (a data: image whose content
// is SVG in turn is made self-contained the same way, or removed),
// processing instructions, comments and the document type (its entities
// expanded). None when it is not well-formed XML or unpacks to more than
// `kSvgMaxBytes`.
[[nodiscard]] std::optional<QByteArray> selfContainedSvg(const QByteArray& svg);

// A picture's bytes as an image reader may read them: unchanged unless the
// reader would take them for SVG, then self-contained (none when they cannot
// be made so).
[[nodiscard]] std::optional<QByteArray> selfContainedImage(const QByteArray& bytes);

// The largest SVG document read, unpacked.
inline constexpr qsizetype kSvgMaxBytes = qsizetype(64) << 20;

}  // namespace tandrel::studio
