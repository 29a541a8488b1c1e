// A room dataset thread whose table holds 10 000 rows, read through the
// test room server over loopback as the room thread view reads it: the time
// from the view's start until its stored rows are installed, and the number
// of searches after the parent rebuilt the view 100 times. The table is sent
// in batches of the test toolkit's own size (2 rows, so 5 000 batches) and
// of 1 024 rows, as a server sends a table this long.
//
// Goals: first rows installed under 1 s; exactly one search.

#include "arrow/type_syntax.h"
#include "conversation/dataset_threads/room_dataset_chat_thread.h"
#include "core/json.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::testing;

constexpr std::int64_t kRows = 10'000;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

ArrowSchema threadSchema() {
  return ArrowSchema({ArrowField("item_id", parseArrowDataType("utf8")),
                      ArrowField("sequence", parseArrowDataType("int64")),
                      ArrowField("timestamp", parseArrowDataType("timestamp[us, UTC]")),
                      ArrowField("turn_id", parseArrowDataType("utf8")),
                      ArrowField("data", parseArrowDataType("utf8"))});
}

// User turns and agent answers, one turn every two rows.
TestRows threadRows() {
  TestRows rows;
  rows.reserve(std::size_t(kRows));
  for (std::int64_t i = 0; i < kRows; ++i) {
    const bool user = i % 2 == 0;
    const Json data = {{"kind", "message"},
                       {"role", user ? "user" : "assistant"},
                       {"text", (user ? "Question " : "An answer of a few words to question ") + std::to_string(i / 2)}};
    rows.push_back({ArrowValue("item-" + std::to_string(i)), ArrowValue(i),
                    ArrowValue(Timestamp::fromMillis(1'700'000'000'000 + i * 1000)),
                    ArrowValue("turn-" + std::to_string(i / 2)), ArrowValue(data.dump())});
  }
  return rows;
}

void BM_FirstRowsOfATenThousandRowThread(benchmark::State& state) {
  TestRoomServer server;
  RoomToolHost host{server};
  TestDatasetToolkit datasets{host};
  datasets.putTable("thread", threadSchema(), threadRows(), {"chats"});
  datasets.setBatchRows(int(state.range(0)));
  server.setOnConnection([](RoomServerConnection& connection) { greetRoomClient(connection); });
  RoomClient room([&] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
  auto started = room.start();
  require(pumpUntil([&] { return started.isDone(); }, std::chrono::minutes(1)) && !started.hasError(), "room");

  for (auto _ : state) {
    const auto searchesBefore = datasets.searches().size();
    async::FrameScheduler frames;
    chat::RoomDatasetChatThread settings{.room = &room, .threadPath = "dataset://chats/thread", .agentName = "Agent"};
    QElapsedTimer clock;
    clock.start();
    auto view = std::make_unique<chat::RoomDatasetChatThreadState>(settings, nullptr, frames);
    require(pumpUntil([&] { return view->thread().rowsLoaded(); }, std::chrono::minutes(1)), "rows");
    const double firstRowsMillis = double(clock.nsecsElapsed()) / 1e6;
    require(view->thread().rows().storedRows().size() == std::size_t(kRows), "every row");
    for (int rebuild = 0; rebuild < 100; ++rebuild) view->didUpdateWidget(settings);
    runQueued();
    state.counters["first_rows_ms"] = firstRowsMillis;
    state.counters["searches_after_100_rebuilds"] = double(datasets.searches().size() - searchesBefore);
    view.reset();
    async::drainMicrotasks();
  }
}
BENCHMARK(BM_FirstRowsOfATenThousandRowThread)
    ->ArgName("batch_rows")
    ->Arg(2)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
