#pragma once

// A started room client whose room serves the test storage toolkit.

#include "support/room_client_fixture.h"

#include "support/peers/test_storage_toolkit.h"
#include "tandrel/services/storage_client.h"

#include <vector>

namespace tandrel::testing {

class StorageFixture : public RoomClientFixture {
protected:
  StorageClient& storageClient() {
    if (!client) startClient();
    return client->storage();
  }

  // `size` bytes that differ from one position to the next.
  [[nodiscard]] static QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 251) & 0xff);
    return bytes;
  }

  // A closed byte stream of `bytes` cut into blocks of `blockSize` (0: one block).
  [[nodiscard]] static async::Stream<QByteArray> blocks(const QByteArray& bytes, qsizetype blockSize = 0) {
    async::StreamController<QByteArray> source;
    if (blockSize <= 0) {
      source.add(bytes);
    } else {
      for (qsizetype at = 0; at < bytes.size(); at += blockSize) source.add(bytes.mid(at, blockSize));
    }
    source.close();
    return source.stream();
  }

  TestStorageToolkit storage{host};
};

}  // namespace tandrel::testing
