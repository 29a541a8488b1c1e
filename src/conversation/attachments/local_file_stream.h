#pragma once

// A local file's content as a stream of byte chunks, for uploads of files
// the user dropped or pasted. Nothing is opened before the stream is
// listened to; then one chunk is read per turn of the event loop, so a large
// file never holds the loop up, and cancelling the listener closes the file.
// The next chunk is read only once the last one was delivered and the
// listener is not paused, so a consumer that holds a bounded window (the
// storage upload does) bounds what is read ahead of it.
// A file that cannot be opened (gone, unreadable, a folder) ends the stream
// with a FileReadError.

#include "async/stream.h"
#include "core/errors.h"

#include <QByteArray>
#include <QString>

namespace tandrel::chat {

class FileReadError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "FileReadError"; }
};

inline constexpr qint64 kLocalFileChunkSize = 64 * 1024;

[[nodiscard]] async::Stream<QByteArray> openLocalFileStream(const QString& path);

}  // namespace tandrel::chat
