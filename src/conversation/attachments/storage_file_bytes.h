#pragma once

// A stored file's bytes as the room sends them, for a consumer that takes
// them on as they come (an upload of a copy): the download goes one chunk at
// a time, paced by the consumer, so the file is never held whole in memory.

#include "async/future.h"
#include "async/stream.h"

#include <QByteArray>

#include <string>

namespace tandrel {
class StorageClient;
}

namespace tandrel::chat {

// The data chunks of `path` in order (the start chunk carries none); a
// short or failed download ends the stream with the storage's error, and
// cancelling the subscription ends the download.
[[nodiscard]] async::Future<async::Stream<QByteArray>> storageFileBytes(StorageClient& storage, std::string path);

}  // namespace tandrel::chat
