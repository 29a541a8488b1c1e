// The live half of a dataset-backed thread: the scripted agent in the test
// room streams over loopback, through the room messaging chat client and its
// thread session, into the thread's live rows, while frames end at 60 Hz as a
// window's would.
//
//   text:  one answer of 100 000 text deltas (5 or 6 characters each, about
//          512 KiB in all);
//   patch: a 1 MiB patch as 1 KiB argument deltas of one tool call.
//
// Reported: the time per delta around 8 k, 64 k and 512 k characters (the
// mean over the 1 000 deltas that follow), the total, and how much the
// resident memory grew against the size of the streamed text. Goals: linear
// totals, under 2 ms per delta past 8 000 characters, memory near the size of
// the text.

#include "conversation/dataset_threads/dataset_chat_thread_state.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "support/bench_main.h"
#include "support/chat_scripted_room_agent.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_agents/chat/chat_client_messaging.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tandrel;
using namespace tandrel::testing;

constexpr const char* kThread = "dataset://bench/live";

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Frames at 60 Hz while anyone waits for one.
class Vsync final {
public:
  explicit Vsync(async::FrameScheduler& frames) : frames_(frames) {
    timer_.setSingleShot(true);
    timer_.setInterval(16);
    QObject::connect(&timer_, &QTimer::timeout, [this] { async::FrameScheduler::FrameScope frame(frames_); });
    surface_ = frames_.attachSurface([this] {
      if (!timer_.isActive()) timer_.start();
    });
  }

private:
  async::FrameScheduler& frames_;
  QTimer timer_;
  Subscription surface_;
};

struct LiveThread {
  // Without the state: the session alone, the reference for what the room,
  // the socket, the messaging client and the session's folding cost.
  explicit LiveThread(bool withState = true) {
    server.setOnConnection([](RoomServerConnection& connection) { greetRoomClient(connection); });
    room = std::make_unique<RoomClient>([this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = room->start();
    require(pumpUntil([&] { return started.isDone(); }, std::chrono::minutes(1)) && !started.hasError(), "room");
    room->messaging().enable();
    require(pumpUntil([&] { return room->messaging().isOnline(); }), "messaging");
    require(server.waitForConnections(1), "connection");
    agent.join(*server.connection(0));
    chat = std::make_unique<MessagingChatClient>(std::string("Agent"), *room);
    chat::DatasetChatThread config;
    config.chatClient = chat.get();
    config.threadPath = kThread;
    config.agentName = "Agent";
    if (withState) {
      state = std::make_unique<chat::DatasetChatThreadState>(config, nullptr, frames);
      session = state->threadSession();
    } else {
      session = chat->openThread(kThread);
    }
    require(pumpUntil([&] { return session && session->loadState().phase == ChatThreadSessionLoadPhase::loaded; }),
            "thread open");
  }
  ~LiveThread() {
    state.reset();
    session.reset();
    chat.reset();
    room.reset();
    async::drainMicrotasks();
  }

  TestRoomServer server;
  RoomToolHost host{server};
  TestMessagingToolkit messaging{host};
  ScriptedRoomAgent agent{messaging};
  async::FrameScheduler frames;
  Vsync vsync{frames};
  std::unique_ptr<RoomClient> room;
  std::unique_ptr<MessagingChatClient> chat;
  std::unique_ptr<chat::DatasetChatThreadState> state;
  ChatThreadSessionPtr session;
};

// Streams `count` deltas made by `make(i)` in batches, each sent when the
// session has taken most of the one before, and records the session's time
// at each delta. Returns the per-delta times.
struct StreamRun {
  std::vector<double> deltaMicros;  // time since the previous delta arrived
  std::vector<std::size_t> sizeAfter;
  double totalMillis = 0;
  std::int64_t rssGrowth = 0;
};

StreamRun stream(LiveThread& live, std::size_t count, const std::function<Json(std::size_t)>& make,
                 const std::function<std::size_t()>& size, const std::function<bool()>& finished) {
  StreamRun run;
  run.deltaMicros.reserve(count);
  run.sizeAfter.reserve(count);
  std::size_t arrived = 0;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  auto listening = live.session->addListener([&] {
    const auto now = clock.nsecsElapsed();
    ++arrived;
    run.deltaMicros.push_back(double(now - last) / 1000.0);
    run.sizeAfter.push_back(size());
    last = now;
  });
  const std::int64_t before = tandrel::bench::residentBytes();
  std::int64_t peak = before;
  constexpr std::size_t kBatch = 256;
  for (std::size_t sent = 0; sent < count;) {
    const auto end = std::min(count, sent + kBatch);
    for (; sent < end; ++sent) live.agent.agent().reply(make(sent));
    require(pumpUntil([&] { return arrived + kBatch / 2 >= sent; }, std::chrono::minutes(5)), "deltas");
    peak = std::max(peak, tandrel::bench::residentBytes());
  }
  require(pumpUntil(finished, std::chrono::minutes(5)), "rows");
  run.totalMillis = double(clock.nsecsElapsed()) / 1e6;
  run.rssGrowth = std::max(peak, tandrel::bench::residentBytes()) - before;
  return run;
}

// The mean time per delta over the 1 000 deltas after the size first
// reaches `at`; none when it never does.
double perDeltaAt(const StreamRun& run, std::size_t at) {
  for (std::size_t i = 0; i < run.sizeAfter.size(); ++i) {
    if (run.sizeAfter[i] < at) continue;
    const auto end = std::min(run.deltaMicros.size(), i + 1000);
    double sum = 0;
    for (std::size_t j = i; j < end; ++j) sum += run.deltaMicros[j];
    return end > i ? sum / double(end - i) : 0;
  }
  return -1;
}

// Argument 1: into the thread's live rows; 0: the session alone.
void BM_TextAnswer(benchmark::State& state) {
  constexpr std::size_t kDeltas = 100000;
  const bool withState = state.range(0) == 1;
  for (auto _ : state) {
    LiveThread live(withState);
    const auto text = [&]() -> std::string {
      const auto& rows = live.state->rows().liveRows();
      const auto found = rows.find("answer");
      return found == rows.end() ? std::string() : chat::textForm(chat::fieldOf(found->second->row.data, "text")).value_or("");
    };
    // The session's folded text is what arrived; the row follows it per frame.
    std::size_t expected = 0;
    auto run = stream(
        live, kDeltas,
        [&](std::size_t i) {
          std::string piece = i % 4 == 0 && i < 97152 ? "words " : "word ";
          expected += piece.size();
          return Json{{"type", "tandrel.agent.text_content.delta"},
                      {"thread_id", kThread},
                      {"turn_id", "turn-1"},
                      {"item_id", "answer"},
                      {"text", piece}};
        },
        [&] {
          for (const auto& event : live.session->messages()) {
            if (event->message()->type() == "tandrel.agent.text_content.delta") {
              const Json* t = event->message()->field("text");
              return t && t->is_string() ? t->get_ref<const std::string&>().size() : std::size_t(0);
            }
          }
          return std::size_t(0);
        },
        [&] { return withState ? text().size() == expected : true; });
    state.counters["total_ms"] = run.totalMillis;
    state.counters["us_per_delta_8k"] = perDeltaAt(run, 8 * 1024);
    state.counters["us_per_delta_64k"] = perDeltaAt(run, 64 * 1024);
    state.counters["us_per_delta_512k"] = perDeltaAt(run, 512 * 1024 - 8 * 1024);
    state.counters["text_KiB"] = double(expected) / 1024.0;
    state.counters["rss_growth_KiB"] = double(run.rssGrowth) / 1024.0;
  }
}
BENCHMARK(BM_TextAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PatchArguments(benchmark::State& state) {
  constexpr std::size_t kDeltas = 1024;
  constexpr std::size_t kPiece = 1024;
  for (auto _ : state) {
    LiveThread live;
    std::size_t expected = 0;
    auto run = stream(
        live, kDeltas,
        [&](std::size_t i) {
          std::string piece;
          if (i == 0) piece = "*** Begin Patch\n*** Add File: big.txt\n";
          while (piece.size() < kPiece) piece += "+line " + std::to_string(i) + " of the file\n";
          piece.resize(kPiece);
          expected += piece.size();
          return Json{{"type", "tandrel.agent.tool_call.arguments_delta"},
                      {"thread_id", kThread},
                      {"turn_id", "turn-1"},
                      {"item_id", "call"},
                      {"delta", piece}};
        },
        [&] { return std::size_t(0); },
        [&] {
          const auto& rows = live.state->rows().liveRows();
          const auto found = rows.find("call");
          return found != rows.end() &&
                 std::size_t(chat::intValue(chat::fieldOf(found->second->row.data, "argument_delta_bytes"))) == expected;
        });
    state.counters["total_ms"] = run.totalMillis;
    double sum = 0;
    for (const auto v : run.deltaMicros) sum += v;
    state.counters["us_per_delta_mean"] = run.deltaMicros.empty() ? 0 : sum / double(run.deltaMicros.size());
    state.counters["patch_KiB"] = double(expected) / 1024.0;
    state.counters["rss_growth_KiB"] = double(run.rssGrowth) / 1024.0;
  }
}
BENCHMARK(BM_PatchArguments)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
