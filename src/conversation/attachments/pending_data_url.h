#pragma once

// The "data:" URLs of a pending turn's files, read for the pending
// attachment viewer. Only a media type and an optional ";base64" are
// understood; a URL with any other parameter is not read, and neither is
// one whose data does not decode.

#include <QByteArray>
#include <QString>

#include <optional>

namespace tandrel::chat {

struct PendingDataUrl {
  QByteArray bytes;
  QString mediaType;  // as written, trimmed; "application/octet-stream" when absent
  bool operator==(const PendingDataUrl&) const = default;
};

[[nodiscard]] std::optional<PendingDataUrl> decodePendingDataUrl(const QString& url);

}  // namespace tandrel::chat
