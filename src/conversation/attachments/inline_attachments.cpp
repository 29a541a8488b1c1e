/*
 * Prepares files that travel inside a message: finds their MIME type, encodes them as "data:"
 * URLs, and tests types against a model's list of accepted patterns. Both acceptance checks
 * normalise case and outer white space through lowerTrimmed, and an empty list accepts everything.
 * PhotoNamer separately names a batch of photos from the clock.
 */
#include "conversation/attachments/inline_attachments.h"

#include "async/clock.h"
#include "conversation/tool_calls/tool_call_summary_text.h"
#include "core/text_codec.h"

#include <QMimeDatabase>

namespace tandrel::chat {
namespace {

constexpr std::string_view kUnknownType = "application/octet-stream";

std::string lowerTrimmed(std::string_view text) {
  return QString::fromUtf8(trimWhiteSpace(text)).toLower().toStdString();
}

}  // namespace

std::string detectMimeType(std::string_view fileName, const QByteArray& bytes) {
  const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(toQString(fileName), bytes);
  if (!type.isValid() || type.isDefault()) return std::string(kUnknownType);
  return type.name().toStdString();
}

std::string inlineDataUrl(std::string_view mimeType, const QByteArray& bytes) {
  return "data:" + std::string(mimeType) + ";base64," + base64Encode(bytes);
}

bool acceptsMimeType(const std::vector<std::string>& accepted, std::string_view mimeType) {
  // Parameters are cut off first, so "Text/Plain; charset=utf-8" is compared as "text/plain".
  const std::string type = lowerTrimmed(mimeType.substr(0, mimeType.find(';')));
  if (accepted.empty()) return true;
  if (type.empty()) return false;
  for (const auto& entry : accepted) {
    const std::string pattern = lowerTrimmed(entry);
    if (pattern == "*" || pattern == "*/*" || pattern == type) return true;
    if (pattern.ends_with("/*") && type.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1))) {
      return true;
    }
  }
  return false;
}

bool acceptsImages(const std::vector<std::string>& accepted) {
  if (accepted.empty()) return true;
  for (const auto& entry : accepted) {
    const std::string pattern = lowerTrimmed(entry);
    // One specific image type is enough, so a list holding only "image/png" gives true.
    if (pattern == "*" || pattern == "*/*" || pattern.starts_with("image/")) return true;
  }
  return false;
}

std::string PhotoNamer::base() {
  const QDateTime local = async::now().toQDateTime().toLocalTime();
  return "IMG_" + local.toString(QStringLiteral("yyyyMMdd_HHmmss")).toStdString();
}

std::vector<std::string> PhotoNamer::generateBatchNames(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  if (paths.empty()) return names;
  // Read once, so a batch that crosses a second still shares one stem.
  const std::string stem = base();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string_view path = paths[i];
    // Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole path.
    const std::string_view segment = path.substr(path.rfind('/') + 1);
    const auto dot = segment.rfind('.');
    std::string extension = "JPG";
    // A name ending in a dot has no extension and keeps "JPG".
    if (dot != std::string_view::npos && dot + 1 < segment.size()) {
      extension = QString::fromUtf8(segment.substr(dot + 1)).toUpper().toStdString();
    }
    names.push_back(stem + (i == 0 ? "" : "_" + std::to_string(i)) + "." + extension);
  }
  return names;
}

}  // namespace tandrel::chat
