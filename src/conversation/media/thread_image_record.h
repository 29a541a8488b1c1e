#pragma once

// A thread image as loaded for display, copying and saving, and the small
// rules around it: the type table (extension, clipboard format, suggested
// name), which storage paths are images, the generation status words, and
// the lenient reading of an image's declared dimensions.
//
// Types are never guessed from the bytes: a record carries the type its
// source declared, "image/png" standing in where none is known.

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tandrel::chat {

struct ThreadImageRecord {
  QByteArray bytes;
  QString mimeType = QStringLiteral("image/png");
};

// The type table. Every query normalises the type first (trimmed, lower-cased).
struct ImageMime {
  [[nodiscard]] static QString normalize(const QString& mimeType);
  // "jpg", "gif", ...; "png" for a type without a row.
  [[nodiscard]] static QString defaultExtension(const QString& mimeType);
  // The clipboard format of the type's row (named by its MIME type here);
  // a type without a row goes under its own normalised text.
  [[nodiscard]] static QString clipboardFormat(const QString& mimeType);
  // Whether the type has a row of its own.
  [[nodiscard]] static bool isKnown(const QString& mimeType);
  // "image." and the default extension.
  [[nodiscard]] static QString suggestedFileName(const QString& mimeType);
  [[nodiscard]] static bool isSvg(const QString& mimeType);
  // HEIC and HEIF, which need their own decoder.
  [[nodiscard]] static bool isHeif(const QString& mimeType);
};

// What one copy puts on the clipboard: one item, under `format`, with the
// suggested file name. The system clipboard here has no carrier for the
// name; `raster` says whether a decoded picture goes along for applications
// that paste pictures only.
struct ThreadImageClipboardItem {
  QString format;
  QString suggestedName;
  bool raster = false;
  [[nodiscard]] bool operator==(const ThreadImageClipboardItem&) const = default;
};
[[nodiscard]] ThreadImageClipboardItem threadImageClipboardItem(const QString& mimeType);

// A storage path whose extension (after one leading "/" is dropped, lower-
// cased, after a last "." that neither starts nor ends the path) is an image's.
[[nodiscard]] bool isImageFilePath(const QString& path);

// A number, or a text that reads as a real number once trimmed, when it is
// greater than 0; anything else is none.
[[nodiscard]] std::optional<double> parsePositiveDimension(const Json* value);

// Status words of generated images (the status trimmed first).
[[nodiscard]] bool isGeneratingImageStatus(const QString& status);
[[nodiscard]] bool isFailedImageStatus(const QString& status);
// What an image without a record says: the detail or "Generating image" for
// a generating status, the detail or "Image failed" for a failed one, else
// "Image unavailable".
[[nodiscard]] QString missingImageText(const QString& status, const QString& detail);

// A save path completed with the type's extension: blank gives the suggested
// name, a last segment without "." gets "." and the extension, a trailing
// "/" gets the suggested name.
[[nodiscard]] QString ensureFileNameExtension(const QString& path, const QString& mimeType);

}  // namespace tandrel::chat
