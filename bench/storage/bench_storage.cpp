// Storage transfers end to end: a room client uploads and downloads 64 MiB
// through the test room server on loopback (pull-driven 64 KiB chunks, each
// one request and one response chunk, framed in 1 KiB frames). The raw
// framing rate is bench_framing's; this is what a transfer adds on top.

#include "support/bench_main.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandrel;
using namespace tandrel::testing;

constexpr qsizetype kSize = qsizetype(64) << 20;

QByteArray patterned(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char(i * 131 + 7);
  return bytes;
}

// One room and one started client for the whole run.
struct Room {
  Room() {
    server.setOnConnection([](RoomServerConnection& connection) { greetRoomClient(connection); });
    client = std::make_unique<RoomClient>([this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    if (!waitReady(client->start())) throw std::runtime_error("the room client did not start");
  }
  template <class T>
  static bool waitReady(const async::Future<T>& future) {
    return pumpUntil([&] { return future.isDone(); }, std::chrono::minutes(2)) && !future.hasError();
  }

  TestRoomServer server;
  RoomToolHost host{server};
  TestStorageToolkit storage{host};
  std::unique_ptr<RoomClient> client;
};

// Made on first use, after the application object; destroyed before it.
std::unique_ptr<Room> gRoom;

Room& room() {
  if (!gRoom) gRoom = std::make_unique<Room>();
  return *gRoom;
}

void BM_Upload(benchmark::State& state) {
  auto& r = room();
  const QByteArray bytes = patterned(kSize);
  for (auto _ : state) {
    if (!Room::waitReady(r.client->storage().upload("bench/upload.bin", bytes, {.overwrite = true}))) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same bytes as a stream of 64 KiB blocks, as a file reader gives them.
void BM_UploadStream(benchmark::State& state) {
  auto& r = room();
  const QByteArray bytes = patterned(kSize);
  for (auto _ : state) {
    async::StreamController<QByteArray> source;
    for (qsizetype at = 0; at < kSize; at += 65536) source.add(bytes.mid(at, 65536));
    source.close();
    if (!Room::waitReady(r.client->storage().uploadStream("bench/stream.bin", source.stream(), kSize, {.overwrite = true}))) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_UploadStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Download(benchmark::State& state) {
  auto& r = room();
  r.storage.files["bench/download.bin"] = {patterned(kSize), "application/octet-stream"};
  for (auto _ : state) {
    auto download = r.client->storage().download("bench/download.bin");
    if (!Room::waitReady(download) || download.get()->data().size() != kSize) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int result = tandrel::bench::runBenchmarks(argc, argv);
  gRoom.reset();
  return result;
}
