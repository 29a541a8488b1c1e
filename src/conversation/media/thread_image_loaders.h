#pragma once

// Where a thread's images come from: a `data:` URL, a row of a room dataset
// table (the room's "images" table for generated images, or the table a
// `dataset://` address names). Loaders never fail: a malformed address or
// row, a failed query or a missing table all give no record.

#include "async/future.h"
#include "conversation/media/thread_image_record.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

using ThreadImageLookupResult = std::optional<ThreadImageRecord>;

// The bytes of a `data:` URL with its declared type (else `fallbackType`,
// else "image/png"); a "base64" header part decodes the payload as Base64,
// otherwise it is percent-decoded into UTF-8 text.
[[nodiscard]] ThreadImageLookupResult threadImageRecordFromDataUri(const QString& url, const QString& fallbackType);

// The table and namespace a `dataset://` address reads: the host and the
// path segments (the last one is the table, the ones before it the
// namespace) and the row's "id" query parameter.
struct ThreadImageDatasetAddress {
  std::string table;
  std::vector<std::string> namespacePath;  // empty: the default namespace
  std::string id;
};
[[nodiscard]] std::optional<ThreadImageDatasetAddress> parseThreadImageDatasetAddress(const QString& address);

// The row `id` of the table (columns "data" and "mime_type", at most one row).
[[nodiscard]] async::Task<ThreadImageLookupResult> loadThreadImageRow(RoomClient* room, QString fallbackType,
                                                                      ThreadImageDatasetAddress address);

// A generated image: the row of the room's "images" table (default namespace).
[[nodiscard]] async::Task<ThreadImageLookupResult> loadGeneratedThreadImageRecord(RoomClient* room,
                                                                                  QString fallbackType,
                                                                                  QString imageId);

// A `data:` URL, else (with a room) a `dataset://` address.
[[nodiscard]] async::Task<ThreadImageLookupResult> loadGeneratedThreadImageRecordFromUri(RoomClient* room,
                                                                                         QString fallbackType,
                                                                                         QString address);

}  // namespace tandrel::chat
