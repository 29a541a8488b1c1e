// One chat attachment of 256 MiB uploaded through the chat thread controller
// and the test room server on loopback, the room's storage counting and
// discarding the bytes. The source is read as a file would be, a few 64 KiB
// blocks ahead of what storage has taken, so the resident memory the process
// grows by is what the upload itself holds; it must stay under 16 MiB. The
// transfer rate compares with bench_storage's streamed upload.

#include "conversation/attachments/file_upload.h"
#include "conversation/threads/chat_thread_controller.h"
#include "support/bench_main.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace tandrel;
using namespace tandrel::testing;

constexpr std::int64_t kSize = std::int64_t(256) << 20;
constexpr qsizetype kBlock = 65536;
// Blocks the reader keeps ready beyond what storage has taken.
constexpr std::int64_t kReadAhead = 4;

// The resident set of this process in bytes (Linux).
struct Room {
  Room() {
    storage.keepUploadedData = false;
    server.setKeepMessages(false);
    server.setOnConnection([](RoomServerConnection& connection) { greetRoomClient(connection); });
    client = std::make_unique<RoomClient>([this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = client->start();
    if (!pumpUntil([&] { return started.isDone(); }, std::chrono::minutes(2)) || started.hasError()) {
      throw std::runtime_error("the room client did not start");
    }
  }

  TestRoomServer server;
  RoomToolHost host{server};
  TestStorageToolkit storage{host};
  std::unique_ptr<RoomClient> client;
};

// Made on first use, after the application object; destroyed before it.
std::unique_ptr<Room> gRoom;

void BM_ChatAttachmentUpload(benchmark::State& state) {
  if (!gRoom) gRoom = std::make_unique<Room>();
  QByteArray block(kBlock, Qt::Uninitialized);
  for (qsizetype i = 0; i < kBlock; ++i) block[i] = char(i * 131 + 7);
  std::int64_t growth = 0;
  int run = 0;
  for (auto _ : state) {
    chat::ChatThreadController controller(gRoom->client.get());
    async::StreamController<QByteArray> source;
    const std::int64_t before = tandrel::bench::residentBytes();
    std::int64_t peak = before;
    auto attachment = controller.uploadFile("bench/upload-" + std::to_string(++run) + ".bin", source.stream(), kSize);
    auto upload = std::dynamic_pointer_cast<chat::TandrelFileUpload>(attachment.get());
    std::int64_t produced = 0;
    int turns = 0;
    // The reader: tops the source up on every turn of the event loop.
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
      if (++turns % 32 == 0) peak = std::max(peak, tandrel::bench::residentBytes());
      while (produced < kSize && produced - upload->bytesSent() < kReadAhead * kBlock) {
        source.add(block);
        produced += kBlock;
      }
      if (produced >= kSize && !source.isClosed()) source.close();
    });
    reader.start(0);
    const bool finished = pumpUntil([&] { return upload->status() == chat::UploadStatus::completed ||
                                                 upload->status() == chat::UploadStatus::failed; },
                                    std::chrono::minutes(5));
    reader.stop();
    peak = std::max(peak, tandrel::bench::residentBytes());
    if (!finished || upload->status() != chat::UploadStatus::completed || upload->bytesSent() != kSize) {
      state.SkipWithError("upload failed");
      break;
    }
    growth = std::max(growth, peak - before);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  state.counters["rss_growth_MiB"] = double(growth) / double(1 << 20);
  if (growth >= (std::int64_t(16) << 20)) {
    std::fprintf(stderr, "resident memory grew by %.1f MiB\n", double(growth) / double(1 << 20));
    state.SkipWithError("resident memory grew by 16 MiB or more");
  }
}
BENCHMARK(BM_ChatAttachmentUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int result = tandrel::bench::runBenchmarks(argc, argv);
  gRoom.reset();
  return result;
}
