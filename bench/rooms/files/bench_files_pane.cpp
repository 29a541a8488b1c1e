// The left column under load, offscreen, against an in-process test room:
// - an agent writes 100 files a second for 10 s (one file event each) while
//   five folder lists are open: reads per list per second, the slowest
//   frame, and whether each list ends equal to the storage;
// - 1920 x 1080 PNG screens arrive five times a second for 10 s while a key
//   is typed into a line edit every 50 ms: the slowest time from a key to
//   its painted frame.

#include "support/bench_widgets.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/rooms/messaging/computer_screen.h"
#include "tandrel_studio/rooms/messaging/messaging_chats.h"
#include "tandrel_studio/sandbox/file_list.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <random>
#include <set>

namespace {

using namespace tandrel;
using namespace std::chrono_literals;

// A room server, its storage and a client in one process. The destructor disposes the client while
// the server it talks to still exists.
struct BenchRoom {
  BenchRoom() {
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
  }
  ~BenchRoom() { client.dispose(); }
  // Returns false when the start fails or takes over 10 s; the error is asked for only once the
  // start is done.
  bool start() {
    auto started = client.start();
    return testing::pumpUntil([&] { return started.isDone(); }, 10s) && !started.hasError();
  }

  // The order of these members matters: each is built from one above it, and they are destroyed in
  // reverse, so the client goes first.
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestStorageToolkit storage{host};
  // The address is read when the client asks for a protocol. The lambda holds this, so the object
  // must stay where it was made.
  RoomClient client{[this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); }};
};

// Writes, event handling and frames take turns in one loop on this thread, paced by the clock. The
// storage map is the reference the lists are compared with afterwards.
void BM_AgentWritesWhileFiveListsAreOpen(benchmark::State& state) {
  BenchRoom room;
  const std::vector<std::string> folders = {"", "a", "b", "c", "d"};
  // Seeded before the client starts. The paths imply the folders, so the root list begins with
  // five names: a, b, c, d and seed.txt.
  for (const auto& folder : folders) room.storage.files[folder.empty() ? "seed.txt" : folder + "/seed.txt"] = {};
  if (!room.start()) {
    state.SkipWithError("the room did not start");
    return;
  }
  QWidget& window = bench::themedWindow();
  // In a scrolling area 400 by 800, as the files pane holds its tree.
  auto* scroll = new QScrollArea(&window);
  scroll->setGeometry(0, 0, 400, 800);
  scroll->setWidgetResizable(true);
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  scroll->setWidget(box);
  std::vector<studio::FileList*> lists;
  for (const auto& folder : folders) {
    studio::FileListParams params;
    params.projectId = "bench";
    params.roomName = "files";
    params.folder = QString::fromStdString(folder);
    params.room = &room.client;
    auto* list = new studio::FileList(params);
    column->addWidget(list);
    lists.push_back(list);
  }
  window.show();
  // The first listings are waited for here, to keep them out of the read counts taken below.
  testing::pumpUntil([&] { return std::all_of(lists.begin(), lists.end(), [](auto* l) { return l->entries(); }); },
                     10s);
  for (auto _ : state) {
    std::vector<int> readsBefore;
    for (auto* list : lists) readsBefore.push_back(list->reads());
    auto* connection = room.server.connection(0);
    QElapsedTimer clock;
    clock.start();
    int written = 0;
    double slowestFrame = 0;
    std::int64_t nextFrame = 0;
    while (clock.elapsed() < 10'000) {
      // The number of files that should exist by now: 1 at 0 ms, 26 at 250 ms. A turn that comes
      // late writes all it missed, so a slow frame does not lower the rate; the cap holds the
      // total at 1000.
      const int due = int(clock.elapsed() / 10) + 1;
      for (; written < due && written < 1000; ++written) {
        // Folders take turns, 200 files each out of 1000: number 7 becomes b/f7.txt.
        const auto& folder = folders[std::size_t(written) % folders.size()];
        const std::string path = (folder.empty() ? "" : folder + "/") + "f" + std::to_string(written) + ".txt";
        // Stored before its event is sent, so that a list reading in answer to the event finds the
        // file.
        room.storage.files[path] = {};
        testing::TestStorageToolkit::pushUpdated(*connection, path);
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
      if (clock.elapsed() >= nextFrame) {
        QElapsedTimer frame;
        frame.start();
        // Pending layouts are carried out inside the timed part, so the frame pays for rows that
        // were added or moved.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        bench::drawOnce(window);
        slowestFrame = std::max(slowestFrame, double(frame.nsecsElapsed()) / 1e6);
        // Counted from the end of the frame, which leaves 16 ms for writes and events even after a
        // slow one.
        nextFrame = clock.elapsed() + 16;
      }
    }
    // Taken before the settling, so the rate and the iteration time cover the writing alone.
    const double seconds = double(clock.elapsed()) / 1e3;
    // How long the lists take to show the last file once the agent stops.
    QElapsedTimer settle;
    settle.start();
    // Compares the number of names, not the names. The set folds files below a subfolder into one
    // entry: after 1000 writes the root has 200 files, its seed and four folders, 205 in all, and
    // folder a has 201.
    const auto allEqual = [&] {
      for (std::size_t i = 0; i < lists.size(); ++i) {
        std::set<std::string> names;
        const std::string prefix = folders[i].empty() ? "" : folders[i] + "/";
        for (const auto& [path, file] : room.storage.files) {
          if (path.starts_with(prefix)) names.insert(path.substr(prefix.size()).substr(0, path.substr(prefix.size()).find('/')));
        }
        if (lists[i]->visibleEntries().size() != names.size()) return false;
      }
      return true;
    };
    testing::pumpUntil(allEqual, 20s);
    state.counters["settle_ms"] = double(settle.elapsed());
    int maxReads = 0;
    bool equal = true;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      // The reads made while the lists settled are included.
      maxReads = std::max(maxReads, lists[i]->reads() - readsBefore[i]);
      // The names directly inside the folder: its files and the folders
      // their paths imply.
      std::set<std::string> names;
      const std::string prefix = folders[i].empty() ? "" : folders[i] + "/";
      for (const auto& [path, file] : room.storage.files) {
        if (!path.starts_with(prefix)) continue;
        const auto rest = path.substr(prefix.size());
        names.insert(rest.substr(0, rest.find('/')));
      }
      const std::size_t stored = names.size();
      // Checked again because the wait above also ends after 20 s with the lists still different.
      equal = equal && lists[i]->visibleEntries().size() == stored;
    }
    state.SetIterationTime(seconds);
    state.counters["files_written"] = written;
    state.counters["reads_per_list_per_s_max"] = double(maxReads) / seconds;
    state.counters["slowest_frame_ms"] = slowestFrame;
    state.counters["last_listing_equal"] = equal ? 1 : 0;
  }
  // Takes the box and the lists with it, while the room whose client they point to is still alive.
  delete scroll;
}
BENCHMARK(BM_AgentWritesWhileFiveListsAreOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The seed fixes the blocks, so the pictures repeat from run to run. Blocks that reach past the
// right edge, up to x = 1939, are clipped.
QByteArray screenPng(int seed) {
  QImage image(1920, 1080, QImage::Format_RGB32);
  std::mt19937 random(seed);
  QPainter painter(&image);
  image.fill(QColor(20, 20, 24));
  for (int i = 0; i < 400; ++i) {
    painter.fillRect(int(random() % 1900), int(random() % 1060), 40, 20, QColor::fromRgb(random()));
  }
  // Painting has to be finished before the image is read for encoding.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void BM_KeyPaintedWhileScreensArrive(benchmark::State& state) {
  QWidget& window = bench::themedWindow();
  auto* box = new QWidget(&window);
  box->setGeometry(0, 0, 1280, 800);
  auto* column = new QVBoxLayout(box);
  // Declared outside the widget tree and used by the view, so the box is deleted at the end before
  // this goes out of scope.
  studio::ComputerScreen screen;
  auto* view = new studio::ComputerScreenView(screen);
  auto* input = new QLineEdit;
  column->addWidget(view, 1);
  column->addWidget(input);
  window.show();
  input->setFocus();
  std::vector<QByteArray> frames;
  // Encoded ahead of the loop, so that making the PNGs does not count towards a key's delay.
  for (int i = 0; i < 4; ++i) frames.push_back(screenPng(i));
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    double slowestKey = 0;
    int pushed = 0;
    int keys = 0;
    std::int64_t nextKey = 0;
    while (clock.elapsed() < 10'000) {
      // One screen is due every 200 ms, the first at once. A late loop catches up by one screen a
      // turn, and the four pictures are reused in order: push 5 sends picture 1.
      if (clock.elapsed() / 200 >= pushed) screen.push(frames[std::size_t(pushed++) % frames.size()]);
      if (clock.elapsed() >= nextKey) {
        QElapsedTimer key;
        key.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        // Delivered before the call returns, so the edit already has the letter when events run.
        // Those events, which may include work for arriving screens, are part of the measured
        // delay.
        QCoreApplication::sendEvent(input, &press);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bench::drawOnce(window);
        slowestKey = std::max(slowestKey, double(key.nsecsElapsed()) / 1e6);
        ++keys;
        // Counted from the painted frame, so slow frames mean fewer than 200 keys in the run.
        nextKey = clock.elapsed() + 50;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    // Lets the last decode finish before the counters are read; this wait is part of the iteration
    // time.
    testing::pumpUntil([&] { return !screen.isDecoding(); }, 5s);
    state.SetIterationTime(double(clock.elapsed()) / 1e3);
    state.counters["screens_sent"] = pushed;
    state.counters["screens_decoded"] = screen.decodedFrames();
    state.counters["screens_dropped"] = screen.droppedFrames();
    state.counters["keys"] = keys;
    state.counters["slowest_key_to_paint_ms"] = slowestKey;
  }
  delete box;
}
BENCHMARK(BM_KeyPaintedWhileScreensArrive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
