// The feed's storage images while scrolling, on the offscreen platform: 500
// messages with one 4000 × 3000 JPEG each, served by the test room's
// storage over loopback, scrolled to the end and back again and again. The
// first pass downloads every picture; the frames of the passes after it are
// timed (the pictures come from the feed's cache). Reported: the worst and
// mean frame once cached, the cache's peak, and the largest decoded picture
// held by a row (display size times the pixel ratio, not the file's).

#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/images/chat_thread_feed_images.h"
#include "components/chat/images/chat_thread_image_picture.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/elements/thread_elements.h"
#include "support/bench_widgets.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/peers/thread_document_schema.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/documents/document.h"
#include "tandrel/wire/protocol.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QWheelEvent>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace tandrel;
using namespace tandrel::chat;

constexpr int kMessages = 500;
const QSize kFeed(1000, 800);

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A 4000 × 3000 photo-sized JPEG (a gradient with a few shapes).
QByteArray bigJpeg(int seed) {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 4000, 3000);
  gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 180, 200));
  gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
  painter.fillRect(image.rect(), gradient);
  painter.setBrush(QColor(255, 230, 150));
  painter.drawEllipse(QPointF(2800, 1000), 400, 400);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 70);
  return bytes;
}

struct Room {
  Room() {
    server.setOnConnection([](testing::RoomServerConnection& connection) {
      testing::greetRoomClient(connection, testing::RoomGreeting{});
    });
    // A few distinct pictures under 500 paths (the storage shares the bytes).
    std::vector<QByteArray> pictures;
    for (int i = 0; i < 8; ++i) pictures.push_back(bigJpeg(i));
    for (int i = 0; i < kMessages; ++i) {
      storage.files["photos/" + std::to_string(i) + ".jpg"] = {pictures[std::size_t(i) % pictures.size()], "image/jpeg"};
    }
    const QUrl url = server.url();
    client = std::make_unique<RoomClient>([url] { return std::make_shared<WebSocketClientProtocol>(url, "token"); });
    testing::waitFor(client->start([] {}, [](std::exception_ptr) {}));
  }
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestStorageToolkit storage{host};
  std::unique_ptr<RoomClient> client;
};

void BM_ScrollStorageImages(benchmark::State& state) {
  Room room;
  testing::ScopedDocumentRuntime runtime;
  auto document = VornDocument::create(testing::threadDocumentSchema(), [](const std::string&) {});
  auto list = document->root()->createChildElement("messages");
  for (int i = 0; i < kMessages; ++i) {
    list->createChildElement("message", Json{{"id", "m" + std::to_string(i)},
                                             {"author_name", "Bob"},
                                             {"role", "user"},
                                             {"text", "photo " + std::to_string(i)},
                                             {"created_at", "2026-03-01T10:00:00Z"}})
        ->createChildElement("file", Json{{"path", "photos/" + std::to_string(i) + ".jpg"}});
  }
  ThreadScrollController scroll;
  ChatThreadMessages::Params params;
  params.room = room.client.get();
  params.path = "bench.thread";
  params.scrollController = &scroll;
  params.messages = threadEntryElements(*document->root());
  ChatThreadMessages feed(std::move(params));
  feed.resize(kFeed);
  feed.show();
  QApplication::processEvents();
  auto* body = feed.body();

  // One wheel notch and its frame; waits for the downloads in view while
  // the cache is filling.
  int direction = -1;
  const auto frame = [&](bool fill) {
    if (body->scrollOffset() >= body->maxScrollExtent()) direction = -1;
    if (body->scrollOffset() <= 0) direction = 1;
    const QPointF at(kFeed.width() / 2.0, kFeed.height() / 2.0);
    QWheelEvent wheel(at, at, QPoint(), QPoint(0, -360 * direction), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    const auto start = std::chrono::steady_clock::now();
    QApplication::sendEvent(body, &wheel);
    QApplication::processEvents();
    bench::drawOnce(feed);
    const double took = millisSince(start);
    if (fill) {
      (void)testing::pumpUntil([&] {
        for (auto* lookup : studio::findDescendants<ThreadImageLookup>(&feed)) {
          if (lookup->isLoading()) return false;
        }
        return true;
      });
    }
    return took;
  };
  // The first pass to the top and back fills the cache.
  int turns = 0;
  for (int i = 0; i < 100'000 && turns < 2; ++i) {
    const int before = direction;
    frame(true);
    if (direction != before) ++turns;
  }
  const auto downloadsAfterFill = room.storage.downloads().size();

  double worst = 0;
  double sum = 0;
  int frames = 0;
  int largestSide = 0;
  for (auto _ : state) {
    const double took = frame(false);
    worst = std::max(worst, took);
    sum += took;
    ++frames;
    state.SetIterationTime(took / 1000.0);
    for (auto* picture : studio::findDescendants<ThreadImagePicture>(&feed)) {
      largestSide = std::max({largestSide, picture->decoded().width(), picture->decoded().height()});
    }
  }
  state.counters["worst_ms"] = worst;
  state.counters["mean_ms"] = frames ? sum / frames : 0;
  state.counters["peak_cache_mib"] = double(feed.images().cache().peakBytes()) / double(1 << 20);
  state.counters["downloads_fill"] = double(downloadsAfterFill);
  state.counters["downloads_after"] = double(room.storage.downloads().size() - downloadsAfterFill);
  state.counters["largest_decoded_px"] = largestSide;
}
BENCHMARK(BM_ScrollStorageImages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
