/*
 * Opens a storage download and maps its chunks to plain byte arrays.
 */
#include "conversation/attachments/storage_file_bytes.h"

#include "tandrel/services/storage_client.h"
#include "tandrel/wire/content.h"

namespace tandrel::chat {

async::Future<async::Stream<QByteArray>> storageFileBytes(StorageClient& storage, std::string path) {
  auto opening = storage.downloadStream(std::move(path));
  const async::Stream<ContentPtr> chunks = co_await opening;
  co_return chunks.map([](const ContentPtr& chunk) {
    const auto* binary = contentAs<BinaryContent>(chunk);
    // Another kind of chunk becomes an empty array instead of being dropped, so a consumer must
    // accept empty pieces and not take one for the end.
    if (!binary || binary->headers().value("kind", std::string()) != "data") return QByteArray();
    return binary->data();
  });
}

}  // namespace tandrel::chat
