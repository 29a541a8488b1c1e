#pragma once

// Files and folders dropped from the desktop. A dropped folder becomes the
// regular files below it: listed recursively without following links, with
// hidden entries (names beginning with ".") left out, so a dropped project
// does not upload its ".env" or ".git" unasked. The listing and the size
// reads run on a worker, so a large folder never holds the event loop up;
// each file's content is opened only when its stream is listened to.

#include "async/future.h"
#include "async/stream.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace tandrel::chat {

struct FolderDropFile {
  // Below the folder, components joined with "/".
  QString relativePath;
  async::Stream<QByteArray> stream;
  // Read while the folder was resolved.
  std::int64_t length = 0;
};

struct FolderDropPayload {
  // The last component of the folder's path.
  QString folderName;
  std::vector<FolderDropFile> files;

  [[nodiscard]] std::int64_t totalLength() const;
};

// A folder drop this large asks the user first.
inline constexpr std::size_t kFolderDropConfirmFiles = 100;
inline constexpr std::int64_t kFolderDropConfirmBytes = std::int64_t{100} * 1024 * 1024;

[[nodiscard]] bool folderDropNeedsConfirmation(const FolderDropPayload& payload);

// The payload of a "file" address naming a directory; nothing for any other
// address or when no directory is there. Fails when a folder below cannot be
// listed.
[[nodiscard]] async::Task<std::optional<FolderDropPayload>> resolveFolderDrop(QUrl uri);

// A dropped plain file: its name, its content (opened when listened to) and
// its size. Fails with ArgumentError for an address that is not a local file
// and with FileReadError when nothing readable is there.
struct DroppedFile {
  QString name;
  async::Stream<QByteArray> stream;
  std::optional<std::int64_t> size;
};
[[nodiscard]] DroppedFile readDroppedFile(const QUrl& uri);

// The upload name of a folder's file: the folder's name, "/" and the
// relative path with every backslash turned into "/" (the bare folder name
// for an empty relative path).
[[nodiscard]] QString folderDropFileName(const QString& folderName, const QString& relativePath);

}  // namespace tandrel::chat
