// A generated 1 GiB local file picked in the import dialog and uploaded into
// room storage through the test room server on loopback, the room's storage
// counting and discarding the bytes: the path a user's "Upload" takes
// (the picker's file read from disk chunk by chunk into the client's one
// upload). The process's resident memory must grow by less than 64 MiB over
// the transfer, and the rate should be 200 MB/s or more.
//
// The room runs on a thread of its own, so that the rate is the client's:
// on the client's loop the server's unmasking of every frame would take
// turns with the client's sending.
//
// The room decides how large a chunk it pulls, and the client sends the next
// chunk only once the room has answered the one before: the argument is the
// size the room's pulls name, in KiB (0: they name none, and the client
// sends 64 KiB chunks). The rate is bounded by one chunk per round trip.

#include "support/bench_main.h"
#include "support/peers/peer_thread.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/rooms/datasets/views/table_storage_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using namespace tandrel;
using namespace tandrel::testing;

// 1 GiB; TANDREL_BENCH_UPLOAD_MIB sets another size (a smaller one for
// counting instructions under callgrind).
const std::int64_t kImportUploadSize = [] {
  const qint64 mib = qEnvironmentVariableIntValue("TANDREL_BENCH_UPLOAD_MIB");
  return mib > 0 ? std::int64_t(mib) << 20 : std::int64_t(1) << 30;
}();
constexpr std::int64_t kImportUploadGrowthLimit = std::int64_t(64) << 20;

// The room's side, made, read and destroyed on the peer thread only.
struct ImportUploadPeer {
  ImportUploadPeer() {
    storage.keepUploadedData = false;
    server.setKeepMessages(false);
    server.setOnConnection([](RoomServerConnection& connection) { greetRoomClient(connection); });
  }

  TestRoomServer server;
  RoomToolHost host{server};
  TestStorageToolkit storage{host};
};

// What the peer has of the uploads: their count, and whether the last one
// was stored whole.
struct ImportUploadTally {
  std::size_t uploads = 0;
  bool lastStoredWhole = false;
  double peerCpuSeconds = 0;  // the peer thread's CPU time so far
};

struct ImportUploadRoom {
  ImportUploadRoom() {
    QUrl url;
    thread.run([&] {
      peer = std::make_unique<ImportUploadPeer>();
      url = peer->server.url();
    });
    client = std::make_unique<RoomClient>([url] { return std::make_shared<WebSocketClientProtocol>(url, "token"); });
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

  ~ImportUploadRoom() {
    client.reset();
    thread.run([&] { peer.reset(); });
  }

  // What the room's pulls ask for from now on; 0: no size.
  void setPullKiB(std::int64_t kib) {
    thread.run([&] {
      peer->storage.pullChunkSize = kib > 0 ? std::optional<Json>(Json(kib << 10)) : std::nullopt;
    });
  }

  [[nodiscard]] ImportUploadTally tally() {
    ImportUploadTally out;
    thread.run([&] {
      const auto& uploads = peer->storage.uploads();
      out.uploads = uploads.size();
      out.lastStoredWhole = !uploads.empty() && uploads.back().stored && uploads.back().received == kImportUploadSize;
      out.peerCpuSeconds = bench::threadCpuMillis() / 1e3;
    });
    return out;
  }

  PeerThread thread;
  std::unique_ptr<ImportUploadPeer> peer;
  std::unique_ptr<RoomClient> client;
  QTemporaryDir folder;
  QString source;
};

std::unique_ptr<ImportUploadRoom> gImportUploadRoom;

// Runs the loop as the application does, asleep between events, until
// `done()` holds (looked at every few milliseconds) or `timeout` passes. The
// test pump polls instead, which would take a core from the room's thread
// and the client's own loop alike.
bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QEventLoop loop;
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done() || elapsed.elapsed() > timeout.count()) loop.quit();
  });
  check.start(5);
  if (!done()) loop.exec();
  return done();
}

void BM_ImportDialogUpload(benchmark::State& state) {
  if (!gImportUploadRoom) gImportUploadRoom = std::make_unique<ImportUploadRoom>();
  auto& room = *gImportUploadRoom;
  room.setPullKiB(state.range(0));
  std::int64_t growth = 0;
  double clientCpu = 0;
  double peerCpu = 0;
  for (auto _ : state) {
    const auto talliedBefore = room.tally();
    const auto uploadsBefore = talliedBefore.uploads;
    const double clientCpuBefore = bench::threadCpuMillis() / 1e3;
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
    const bool finished = runLoopUntil([&] { return upload.isDone(); }, std::chrono::minutes(10));
    sampler.stop();
    peak = std::max(peak, tandrel::bench::residentBytes());
    const auto tally = room.tally();
    clientCpu += bench::threadCpuMillis() / 1e3 - clientCpuBefore;
    peerCpu += tally.peerCpuSeconds - talliedBefore.peerCpuSeconds;
    const bool stored = tally.uploads > uploadsBefore && tally.lastStoredWhole;
    if (!finished || upload.hasError() || !dialog.errorText().isEmpty() || !stored) {
      std::fprintf(stderr, "upload failed: %s\n", qPrintable(dialog.errorText()));
      state.SkipWithError("upload failed");
      break;
    }
    growth = std::max(growth, peak - before);
  }
  state.SetBytesProcessed(state.iterations() * kImportUploadSize);
  state.counters["rss_growth_MiB"] = double(growth) / double(1 << 20);
  // Bytes per second of CPU on each side: the client's figure is the rate it
  // could keep up if the room were never the slower one.
  const double megabytes = double(state.iterations()) * double(kImportUploadSize) / 1e6;
  if (clientCpu > 0) state.counters["client_MB_per_cpu_s"] = megabytes / clientCpu;
  if (peerCpu > 0) state.counters["peer_MB_per_cpu_s"] = megabytes / peerCpu;
  if (growth >= kImportUploadGrowthLimit) {
    std::fprintf(stderr, "resident memory grew by %.1f MiB\n", double(growth) / double(1 << 20));
    state.SkipWithError("resident memory grew by 64 MiB or more");
  }
}
BENCHMARK(BM_ImportDialogUpload)
    ->ArgName("pull_KiB")
    ->Arg(0)
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  const int result = tandrel::bench::runBenchmarks(argc, argv);
  gImportUploadRoom.reset();
  return result;
}
