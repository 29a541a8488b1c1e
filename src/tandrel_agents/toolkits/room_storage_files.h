#pragma once

// File routines of the storage toolkit: which files read as text, slices of
// long texts, names for links and uploads, and downloads bounded in size.

#include "async/future.h"
#include "tandrel/wire/content.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace tandrel {

class StorageClient;

// A MIME type (lower-cased, compared whole) starting with "text/" or one of
// "application/json", "application/xml", "image/svg+xml"; otherwise a name
// ending (lower-cased) in .csv .htm .html .js .json .md .txt .ts .tsx .xml
// .yaml .yml.
[[nodiscard]] bool isTextLikeFile(const std::string& mimeType, const std::string& name);

// `limit` characters from `offset` (clamped to the length), followed when
// more remains by a line feed and "... truncated at <end> of <length>
// characters ...".
[[nodiscard]] QString sliceStorageText(const QString& text, std::int64_t offset, qsizetype limit);

// The last non-empty segment of the path, backslashes read as slashes;
// "download" when there is none.
[[nodiscard]] std::string storageBasename(const std::string& path);

// The whole file, refusing one whose announced size is above `maxBytes`
// as soon as its start chunk arrives (at most one data chunk is in flight):
// RoomServerException "file '<path>' is too large: <size> bytes (the limit is
// <maxBytes> bytes)". The storage client's errors pass through.
[[nodiscard]] async::Task<std::shared_ptr<const FileContent>> downloadWithinLimit(StorageClient& storage,
                                                                                  std::string path,
                                                                                  std::int64_t maxBytes);

}  // namespace tandrel
