// The local file reader goes at the pace of its listener: while the listener
// is paused it reads nothing more, so whoever holds a window bounds what is
// read ahead; resumed, it reads the file to the end, whole and in order.

#include "conversation/attachments/local_file_stream.h"

#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::pumpUntil;

TEST(LocalFileStream, ReadsNothingAheadWhileItsListenerIsPausedAndAllOnceResumed) {
  constexpr qsizetype kSize = 40 * chat::kLocalFileChunkSize + 123;
  QTemporaryDir folder;
  const QString path = folder.path() + "/paced.bin";
  QByteArray bytes(kSize, Qt::Uninitialized);
  for (qsizetype i = 0; i < kSize; ++i) bytes[i] = char(i * 31 + 7);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), kSize);
  }
  QByteArray received;
  int chunks = 0;
  bool ended = false;
  async::StreamSubscription subscription;
  subscription = chat::openLocalFileStream(path).listen(
      [&](const QByteArray& chunk) {
        received += chunk;
        if (++chunks == 1) subscription.pause();
      },
      [](std::exception_ptr) { ADD_FAILURE() << "read failed"; }, [&] { ended = true; });
  ASSERT_TRUE(pumpUntil([&] { return chunks == 1; }));
  // Turns of the loop on which a reader that did not wait would read on.
  for (int turn = 0; turn < 30; ++turn) testing::runQueued();
  // What was read meanwhile is delivered now; the next read needs a turn.
  subscription.resume();
  async::drainMicrotasks();
  EXPECT_LE(chunks, 2) << "chunks read while the listener was paused";
  ASSERT_TRUE(pumpUntil([&] { return ended; }));
  EXPECT_EQ(chunks, 41);
  EXPECT_TRUE(received == bytes);
}

}  // namespace
}  // namespace tandrel
