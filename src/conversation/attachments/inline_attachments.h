#pragma once

// Files attached to a message without a room to upload them to: they travel
// inline as "data:" URLs, and only when the chosen model accepts their MIME
// type. Also the names given to photos, which the picker hands over without
// a name of their own.

#include <QByteArray>

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

// The MIME type of a file from its name and leading bytes;
// "application/octet-stream" when neither tells.
[[nodiscard]] std::string detectMimeType(std::string_view fileName, const QByteArray& bytes);

// "data:<type>;base64,<the bytes in padded standard Base64>".
[[nodiscard]] std::string inlineDataUrl(std::string_view mimeType, const QByteArray& bytes);

// Whether a model that accepts `accepted` (MIME types and "type/*",
// "*/*" or "*" patterns; none means any) takes `mimeType`, judged without its
// parameters and case. A file of no known type passes only without limits.
[[nodiscard]] bool acceptsMimeType(const std::vector<std::string>& accepted, std::string_view mimeType);
// Whether any image type passes.
[[nodiscard]] bool acceptsImages(const std::vector<std::string>& accepted);

// Names for a batch of photos: one base "IMG_<yyyyMMdd>_<HHmmss>" of the
// local time on the current clock, then ".EXT" for the first photo and
// "_<i>.EXT" for the others, the extension being that of each photo's path
// in upper case, or "JPG".
class PhotoNamer final {
public:
  [[nodiscard]] static std::string base();
  [[nodiscard]] static std::vector<std::string> generateBatchNames(const std::vector<std::string>& paths);
};

}  // namespace tandrel::chat
