// The service and image tables' one-second ticks, offscreen, against an
// in-process test room (so a tick includes the room's answer over a local
// socket, its reading, the sort and the table's update and paint):
// - BM_ImageTick: 500 images, every row changed (each tick's listing moves
//   every image's time) and unchanged (goal: under 20 ms), and an empty
//   room (the socket round trip and the paint alone);
// - BM_ContainerTableTick: 200 containers, none or ten of them changing
//   state each tick (goal: under 20 ms), and the new table's first listing
//   apart (build_ms);
// - BM_ServiceTick: 200 services, a quarter of them counting down to a
//   scheduled restart, so those rows change every tick (goal: under 20 ms).
// Each reports its first tick apart (it also pays the window's first paint
// of the table) and the median of the ticks after it.

#include "async/clock.h"
#include "devtools/views/container_table.h"
#include "devtools/views/developer_table.h"
#include "devtools/views/image_table.h"
#include "devtools/views/service_table.h"
#include "support/bench_main.h"
#include "support/bench_widgets.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_services_toolkit.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace {

using namespace tandrel;
using namespace std::chrono_literals;

struct DevTablesRoom {
  DevTablesRoom() {
    (void)scopedClock;
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
  }
  ~DevTablesRoom() { client.dispose(); }
  bool start() {
    auto started = client.start();
    return testing::pumpUntil([&] { return started.isDone(); }, 10s) && !started.hasError();
  }

  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestContainersToolkit containers{host};
  testing::TestServicesToolkit services{host};
  RoomClient client{[this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); }};
};

Json benchImages(int count, int round) {
  Json images = Json::array();
  for (int i = 0; i < count; ++i) {
    char digest[80];
    std::snprintf(digest, sizeof digest, "sha256:%064x", i * 7919 + 13);
    images.push_back({{"id", digest},
                      {"references", Json::array({"registry.tandrel.dev/team/app-" + std::to_string(i * 31 % count) +
                                                  ":" + std::to_string(i % 7)})},
                      {"labels", {{"participant.id", "p" + std::to_string(i % 5)}, {"tandrel.private", i % 4 ? "false" : "true"}}},
                      {"updated_at", "2026-12-" + std::to_string(10 + round % 2) + "T12:00:00Z"}});
  }
  return images;
}

// The table's timer runs on the fake clock: a second passes, the tick runs.
// The first tick and the median of the later ones.
// The last tick ("tick_ms"), the slowest, the first and the median of the
// later ones.
void reportTicks(benchmark::State& state, std::vector<double> ticks) {
  if (ticks.empty()) return;
  state.counters["tick_ms"] = ticks.back();
  state.counters["slowest_ms"] = *std::max_element(ticks.begin(), ticks.end());
  state.counters["first_tick_ms"] = ticks.front();
  ticks.erase(ticks.begin());
  if (ticks.empty()) return;
  std::sort(ticks.begin(), ticks.end());
  state.counters["median_later_tick_ms"] = ticks[ticks.size() / 2];
}

template <class Table>
double timedTick(async::FakeClock& clock, Table& table) {
  QElapsedTimer timer;
  timer.start();
  clock.advance(1s);
  testing::pumpUntil([&] { return !table.isRefreshing(); }, 10s);
  tandrel::bench::drawOnce(table);
  return double(timer.nsecsElapsed()) / 1e6;
}

void BM_ImageTick(benchmark::State& state) {
  const bool changed = state.range(0) != 0;
  const int count = int(state.range(1));
  DevTablesRoom room;
  room.containers.images = benchImages(count, 0);
  if (!room.start()) {
    state.SkipWithError("the room did not start");
    return;
  }
  auto& top = tandrel::bench::themedWindow();
  devtools::ImageTable table(room.client, {}, &top);
  table.resize(1000, 700);
  table.show();
  testing::pumpUntil([&] { return !table.isRefreshing(); }, 10s);
  // The first build's rows show and lay out before the ticks are timed.
  testing::runQueued();
  tandrel::bench::drawOnce(table);
  int round = 0;
  std::vector<double> ticks;
  for (auto _ : state) {
    if (changed) room.containers.images = benchImages(count, ++round);
    ticks.push_back(timedTick(room.clock, table));
  }
  reportTicks(state, std::move(ticks));
}

void BM_ServiceTick(benchmark::State& state) {
  DevTablesRoom room;
  const double now = double(async::now().millis()) / 1000;
  Json documents = Json::array();
  Json states = Json::array();
  for (int i = 0; i < 200; ++i) {
    const std::string id = "svc-" + std::to_string(i);
    documents.push_back(Json{{"id", id},
                             {"metadata", {{"name", "service-" + std::to_string(i * 37 % 200)}}},
                             {"container", {{"image", "registry.tandrel.dev/team/svc:" + std::to_string(i % 9)}}}}
                            .dump());
    Json runtime = {{"service_id", id},
                    {"state", i % 4 ? "running" : "scheduled"},
                    {"container_id", "c" + std::to_string(i) + "0123456789abcdef"},
                    {"started_at", now - 3600 - i},
                    {"restart_count", i % 3}};
    if (i % 4 == 0) runtime["restart_scheduled_at"] = now + 3600 + i;
    states.push_back(std::move(runtime));
  }
  room.services.servicesJson = documents;
  room.services.serviceStates = states;
  if (!room.start()) {
    state.SkipWithError("the room did not start");
    return;
  }
  auto& top = tandrel::bench::themedWindow();
  devtools::ServiceTable table(room.client, &top);
  table.resize(1000, 700);
  table.show();
  testing::pumpUntil([&] { return table.rows().size() == 200; }, 10s);
  testing::runQueued();
  tandrel::bench::drawOnce(table);
  std::vector<double> ticks;
  for (auto _ : state) {
    ticks.push_back(timedTick(room.clock, table));
  }
  reportTicks(state, std::move(ticks));
}

Json benchContainers(int count, int round, int changed) {
  Json listing = Json::array();
  for (int i = 0; i < count; ++i) {
    // `changed` containers a tick, in turn, stop or start again.
    const bool moved = changed > 0 && (i + round * changed) % count < changed && round % 2 == 1;
    listing.push_back({{"id", "c" + std::to_string(i * 7919 % 1000) + "abcdef012345"},
                       {"image", "tandrel/cli:" + std::to_string(i % 9)},
                       {"name", "worker-" + std::to_string((i * 31) % count)},
                       {"ports", Json::array({{{"container_port", 8080}, {"host_port", 30000 + i}}})},
                       {"started_by", {{"id", "p"}, {"name", i % 3 ? "ada" : "scheduler"}}},
                       {"state", (i % 10 != 0) != moved ? "RUNNING" : "EXITED"},
                       {"private", i % 4 == 0},
                       {"stats", {{"cpu_usage_nano_cores", 250'000'000 + i + round}, {"memory_usage_bytes", 1 << 20}}}});
  }
  return listing;
}

// The container table's tick over 200 containers as it runs in a room: the
// listing read, sorted and the rows that changed made again (every tick
// moves the usage, which no row shows).
void BM_ContainerTableTick(benchmark::State& state) {
  const int changed = int(state.range(0));
  constexpr int kContainers = 200;
  DevTablesRoom room;
  room.containers.containers = benchContainers(kContainers, 0, changed);
  if (!room.start()) {
    state.SkipWithError("the room did not start");
    return;
  }
  auto& top = tandrel::bench::themedWindow();
  QElapsedTimer built;
  built.start();
  devtools::ContainerTable table(room.client, {}, &top);
  table.resize(1000, 700);
  table.show();
  testing::pumpUntil([&] { return table.table() && table.table()->rowCount() == kContainers; }, 10s);
  testing::runQueued();
  tandrel::bench::drawOnce(table);
  // A new table's first listing: the read, the rows and their first paint.
  state.counters["build_ms"] = double(built.nsecsElapsed()) / 1e6;
  int round = 0;
  std::vector<double> ticks;
  for (auto _ : state) {
    room.containers.containers = benchContainers(kContainers, ++round, changed);
    ticks.push_back(timedTick(room.clock, table));
  }
  reportTicks(state, std::move(ticks));
}

}  // namespace

// {containers whose row changes each tick}
BENCHMARK(BM_ContainerTableTick)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(20);
// {every row changed, images}; 0 images: the room's answer and the paint alone.
BENCHMARK(BM_ImageTick)->Args({1, 500})->Args({0, 500})->Args({0, 0})->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ServiceTick)->Unit(benchmark::kMillisecond)->Iterations(20);
