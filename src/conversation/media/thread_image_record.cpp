/*
 * Derives what display, clipboard and saving need from an image's declared type, path, status and
 * dimensions. The ImageMime queries normalise the type and look it up in one constant table; the
 * clipboard item and the completed save name are built from their answers. The functions keep no
 * changing state, so they can be called in any order.
 */
#include "conversation/media/thread_image_record.h"

#include "conversation/attachments/storage_save_path.h"
#include "conversation/elements/thread_elements.h"

#include <cmath>

namespace tandrel::chat {
namespace {

// The extension carries no dot. The format is the one name shared by all aliases of a row, so
// "image/jpg" is copied as "image/jpeg".
struct MimeRow {
  QString extension;
  QString format;
};

// The type's row, or null.
const MimeRow* mimeRowOf(const QString& normalized) {
  // Static, so the returned row pointer stays valid after the call. The comparison is exact, hence
  // callers must normalise first.
  static const std::vector<std::pair<QStringList, MimeRow>> rows = {
      {{"image/jpeg", "image/jpg"}, {"jpg", "image/jpeg"}},
      {{"image/gif"}, {"gif", "image/gif"}},
      {{"image/webp"}, {"webp", "image/webp"}},
      {{"image/svg+xml", "image/svg", "public.svg-image"}, {"svg", "image/svg+xml"}},
      {{"image/tiff", "image/tif"}, {"tiff", "image/tiff"}},
      {{"image/bmp"}, {"bmp", "image/bmp"}},
      {{"image/heic"}, {"heic", "image/heic"}},
      {{"image/heif"}, {"heif", "image/heif"}},
      {{"image/x-icon", "image/vnd.microsoft.icon"}, {"ico", "image/x-icon"}},
      {{"image/png"}, {"png", "image/png"}},
  };
  for (const auto& [types, row] : rows) {
    if (types.contains(normalized)) return &row;
  }
  return nullptr;
}

}  // namespace

QString ImageMime::normalize(const QString& mimeType) { return mimeType.trimmed().toLower(); }

// "png" is also the answer for an unknown type, so this result alone cannot show that a type is
// PNG; isKnown tells the two apart.
QString ImageMime::defaultExtension(const QString& mimeType) {
  const auto* row = mimeRowOf(normalize(mimeType));
  return row ? row->extension : QStringLiteral("png");
}

QString ImageMime::clipboardFormat(const QString& mimeType) {
  const QString normalized = normalize(mimeType);
  const auto* row = mimeRowOf(normalized);
  return row ? row->format : normalized;
}

bool ImageMime::isKnown(const QString& mimeType) { return mimeRowOf(normalize(mimeType)) != nullptr; }

QString ImageMime::suggestedFileName(const QString& mimeType) {
  return QStringLiteral("image.") + defaultExtension(mimeType);
}

// Asking by extension covers every alias in the row, "public.svg-image" included.
bool ImageMime::isSvg(const QString& mimeType) { return defaultExtension(mimeType) == "svg" && isKnown(mimeType); }

bool ImageMime::isHeif(const QString& mimeType) {
  const QString extension = defaultExtension(mimeType);
  return isKnown(mimeType) && (extension == "heic" || extension == "heif");
}

ThreadImageClipboardItem threadImageClipboardItem(const QString& mimeType) {
  // A pasting application that takes only pictures gets one decoded too;
  // vectors have no faithful raster form, and unknown types may not decode.
  const bool raster = ImageMime::isKnown(mimeType) && !ImageMime::isSvg(mimeType);
  return {ImageMime::clipboardFormat(mimeType), ImageMime::suggestedFileName(mimeType), raster};
}

bool isImageFilePath(const QString& path) {
  QString text = path.startsWith('/') ? path.mid(1) : path;
  text = text.toLower();
  const auto dot = text.lastIndexOf('.');
  // Rejects no dot (-1), a leading dot as in "/.png" (0 once the slash is dropped) and a trailing
  // dot as in "photo.".
  if (dot <= 0 || dot == text.size() - 1) return false;
  return imageExtensions().contains(text.mid(dot + 1));
}

std::optional<double> parsePositiveDimension(const Json* value) {
  if (!value) return std::nullopt;
  std::optional<double> number;
  if (value->is_number()) {
    number = value->get<double>();
  } else if (value->is_string()) {
    bool ok = false;
    // The whole trimmed text must be a number: " 12.5 " gives 12.5, "12px" gives none.
    const double parsed = QString::fromStdString(value->get<std::string>()).trimmed().toDouble(&ok);
    if (ok) number = parsed;
  }
  // NaN needs its own test because NaN <= 0 is false and would let it through.
  if (!number || std::isnan(*number) || *number <= 0) return std::nullopt;
  return number;
}

bool isGeneratingImageStatus(const QString& status) {
  static const QStringList words = {"generating", "in_progress", "queued", "running", "pending"};
  const QString word = status.trimmed().toLower();
  return !word.isEmpty() && words.contains(word);
}

bool isFailedImageStatus(const QString& status) {
  const QString word = status.trimmed().toLower();
  return word == "failed" || word == "cancelled";
}

// The detail is shown only for a generating or failed status; with any other status, blank
// included, it is dropped.
QString missingImageText(const QString& status, const QString& detail) {
  const QString shownDetail = detail.trimmed();
  if (isGeneratingImageStatus(status)) return shownDetail.isEmpty() ? QStringLiteral("Generating image") : shownDetail;
  if (isFailedImageStatus(status)) return shownDetail.isEmpty() ? QStringLiteral("Image failed") : shownDetail;
  return QStringLiteral("Image unavailable");
}

QString ensureFileNameExtension(const QString& path, const QString& mimeType) {
  // The save surface's completion does exactly this with the suggested name.
  return applySuggestedFileExtension(path, ImageMime::suggestedFileName(mimeType));
}

}  // namespace tandrel::chat
