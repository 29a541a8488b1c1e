// A generated 1 GiB local file picked in the import dialog and uploaded into
// room storage through the test room server on loopback, the room's storage
// counting and discarding the bytes: the path a user's "Upload" takes
// (the picker's file read from disk chunk by chunk into the client's one
// upload). The process's resident memory must grow by less than 64 MiB over
// the transfer, and the rate should be 200 MB/s or more.

#include "support/bench_main.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/rooms/datasets/views/table_storage_dialogs.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace tandrel;
using namespace tandrel::testing;

constexpr std::int64_t kImportUploadSize = std::int64_t(1) << 30;
constexpr std::int64_t kImportUploadGrowthLimit = std::int64_t(64) << 20;

struct ImportUploadRoom {
  ImportUploadRoom() {
    storage.keepUploadedData = false;
    server.setKeepMessages(false);
    server.setOnConnection([](RoomServerConnection& connection) { greetRoomClient(connection); });
    client = std::make_unique<RoomClient>([this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = client->start();
    if (!pumpUntil([&] { return started.isDone(); }, std::chrono::minutes(2)) || started.hasError()) {
      throw std::runtime_error("the room client did not start");
    }
    // The source: 1 GiB on disk, written once.
    QFile file(folder.path() + "/large.csv");
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the source file");
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i) block[i] = char('a' + i % 26);
    for (std::int64_t written = 0; written < kImportUploadSize; written += block.size()) file.write(block);
    source = file.fileName();
  }

  TestRoomServer server;
  RoomToolHost host{server};
  TestStorageToolkit storage{host};
  std::unique_ptr<RoomClient> client;
  QTemporaryDir folder;
  QString source;
};

std::unique_ptr<ImportUploadRoom> gImportUploadRoom;

void BM_ImportDialogUpload(benchmark::State& state) {
  if (!gImportUploadRoom) gImportUploadRoom = std::make_unique<ImportUploadRoom>();
  auto& room = *gImportUploadRoom;
  std::int64_t growth = 0;
  for (auto _ : state) {
    const auto uploadsBefore = room.storage.uploads().size();
    studio::PickImportFile pick = [&room](const QString&, const std::vector<std::string>&) {
      return async::Future<std::optional<studio::PickedLocalFile>>::value(
          studio::PickedLocalFile{QStringLiteral("large.csv"), room.source, kImportUploadSize});
    };
    studio::DatasetImportDialog dialog(*room.client, std::nullopt, {}, std::move(pick));
    const std::int64_t before = tandrel::bench::residentBytes();
    std::int64_t peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, tandrel::bench::residentBytes()); });
    sampler.start(5);
    auto upload = dialog.uploadPicked();
    const bool finished = pumpUntil([&] { return upload.isDone(); }, std::chrono::minutes(10));
    sampler.stop();
    peak = std::max(peak, tandrel::bench::residentBytes());
    const bool stored = room.storage.uploads().size() > uploadsBefore && room.storage.uploads().back().stored &&
                        room.storage.uploads().back().received == kImportUploadSize;
    if (!finished || upload.hasError() || !dialog.errorText().isEmpty() || !stored) {
      std::fprintf(stderr, "upload failed: %s\n", qPrintable(dialog.errorText()));
      state.SkipWithError("upload failed");
      break;
    }
    growth = std::max(growth, peak - before);
  }
  state.SetBytesProcessed(state.iterations() * kImportUploadSize);
  state.counters["rss_growth_MiB"] = double(growth) / double(1 << 20);
  if (growth >= kImportUploadGrowthLimit) {
    std::fprintf(stderr, "resident memory grew by %.1f MiB\n", double(growth) / double(1 << 20));
    state.SkipWithError("resident memory grew by 64 MiB or more");
  }
}
BENCHMARK(BM_ImportDialogUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  const int result = tandrel::bench::runBenchmarks(argc, argv);
  gImportUploadRoom.reset();
  return result;
}
