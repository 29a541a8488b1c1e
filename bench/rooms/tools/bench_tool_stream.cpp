// A tool streaming into the invocation dialog: the cost of one log append,
// each in its own turn, at 0, 1 000 and 10 000 entries (it should not grow
// with the log: under 0.1 ms); a lone chunk (and 16) after a quiet spell,
// from the append to the row painted; and streams of 10 000 chunks over the
// test room server: one drawing the whole dialog per 16 chunks, and one paced
// at 1 000 chunks a second in real time, where every turn of the event loop
// (the frames among them) should stay under 16 ms.

#include "components/ui/nearest_ancestor.h"
#include "components/ui/studio_theme.h"
#include "support/bench_main.h"
#include "support/bench_widgets.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/rooms/tools/tool_activity_log.h"
#include "tandrel_studio/rooms/tools/tool_invocation_dialog.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using namespace tandrel;
using namespace tandrel::studio;
using namespace std::chrono_literals;

// Counts the paints of the widget it watches.
class StreamBenchPaints final : public QObject {
public:
  explicit StreamBenchPaints(QWidget* watched) { watched->installEventFilter(this); }
  int paints = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// One append and the turn after it, and a burst of chunks up to their rows
// painted: functions of their own so that callgrind counts them alone
// (--toggle-collect='*streamBenchAppendTurn*').
[[gnu::noinline]] void streamBenchAppendTurn(ToolActivityModel& model, int n) {
  model.appendEntry(QStringLiteral("{\n  \"chunk\": %1\n}").arg(n), _ToolActivityKind::output);
  QCoreApplication::processEvents();
}

[[gnu::noinline]] void streamBenchChunks(ToolActivityModel& model, ToolActivityView& view, const int& paints, int burst,
                                         int n) {
  const int before = paints;
  for (int i = 0; i < burst; ++i) {
    model.appendEntry(QStringLiteral("{\n  \"chunk\": %1\n}").arg(n + i), _ToolActivityKind::output);
  }
  const int last = model.rowCount() - 1;
  while (!view.entryRect(last).isValid() || paints == before) QCoreApplication::processEvents();
}

// A shown log of `entries` entries, at its newest one.
void streamBenchShowLog(ToolActivityModel& model, ToolActivityView& view, int entries) {
  for (int i = 0; i < entries; ++i) model.appendEntry(QStringLiteral("chunk %1").arg(i), _ToolActivityKind::output);
  applyStudioTheme(&view);
  view.resize(860, 560);
  view.show();
  testing::pumpFor(50ms);
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  testing::pumpFor(50ms);
}

// One append per turn of the event loop while the view follows the newest
// entry: the append and the turn after it, with the frames (and their
// paints) that fall in those turns.
void BM_LogAppend(benchmark::State& state) {
  ToolActivityModel model;
  ToolActivityView view(&model, true);
  streamBenchShowLog(model, view, int(state.range(0)));
  int n = 0;
  for (auto _ : state) streamBenchAppendTurn(model, ++n);
  testing::pumpFor(50ms);
  state.counters["entries"] = double(model.rowCount());
  const int last = model.rowCount() - 1;
  state.counters["follows"] = view.viewport()->rect().contains(view.entryRect(last)) ? 1 : 0;
}
BENCHMARK(BM_LogAppend)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A burst of chunks in one turn after a quiet spell longer than a frame: a
// lone chunk, or 16 as 1 000 chunks a second bring in a frame's time; from
// the first append to the last row painted, turning the event loop until
// then. Each burst waits for a frame of its own, so callgrind counts the same
// work as a plain run does.
void BM_ChunksAfterQuietSpell(benchmark::State& state) {
  ToolActivityModel model;
  ToolActivityView view(&model, true);
  streamBenchShowLog(model, view, int(state.range(0)));
  const StreamBenchPaints painted(view.viewport());
  const int burst = int(state.range(1));
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::pumpFor(20ms);
    state.ResumeTiming();
    streamBenchChunks(model, view, painted.paints, burst, n);
    n += burst;
  }
  state.SetItemsProcessed(state.iterations() * burst);
  const int last = model.rowCount() - 1;
  state.counters["follows"] = view.viewport()->rect().contains(view.entryRect(last)) ? 1 : 0;
}
BENCHMARK(BM_ChunksAfterQuietSpell)
    ->Args({0, 1})
    ->Args({10000, 1})
    ->Args({10000, 16})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// A streamed tool of the test room server invoked in the dialog, its call
// open and ready for chunks.
struct StreamBenchInvocation {
  StreamBenchInvocation() {
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    host.addTool("lab", "chat", testing::HostedTool::streamed([](testing::HostedToolCall&, const ContentPtr&) {
                   return ContentPtr();
                 }));
    auto started = client.start();
    testing::pumpUntil([&] { return started.isDone(); });
    ToolDescription tool;
    tool.name = "chat";
    tool.title = "Chat";
    tool.inputSpec = ToolContentSpec({ToolContentType::text}, true);
    view = std::make_unique<ToolInvocationView>(
        client, ToolkitDescription("lab", "Lab", std::nullopt, std::nullopt, {tool}), tool);
    applyStudioTheme(view.get());
    view->resize(860, 560);
    view->show();
    view->beginInvocation("stream").ignore();
    testing::pumpUntil([&] { return view->layoutNumber() == 3 && host.lastCall(); });
  }
  ~StreamBenchInvocation() {
    view.reset();
    client.dispose();
  }

  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  RoomClient client{[this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); }};
  std::unique_ptr<ToolInvocationView> view;
};

void BM_StreamTenThousandChunks(benchmark::State& state) {
  constexpr int kChunks = 10000;
  constexpr int kPerFrame = 16;
  for (auto _ : state) {
    StreamBenchInvocation invocation;
    auto& view = *invocation.view;
    auto call = invocation.host.lastCall();
    double slowest = 0;
    double total = 0;
    QElapsedTimer whole;
    whole.start();
    for (int sent = 0; sent < kChunks;) {
      for (int i = 0; i < kPerFrame && sent < kChunks; ++i, ++sent) {
        call->sendChunk(TextContent("output chunk " + std::to_string(sent)));
      }
      const auto expected = std::size_t(sent) + 1;
      testing::pumpUntil([&] { return view.log().entries().size() >= expected; });
      QElapsedTimer frame;
      frame.start();
      bench::drawOnce(view);
      const double ms = double(frame.nsecsElapsed()) / 1e6;
      slowest = std::max(slowest, ms);
      total += ms;
    }
    state.counters["logged"] = double(view.log().entries().size() - 1);
    state.counters["slowest_frame_ms"] = slowest;
    state.counters["mean_frame_ms"] = total / double((kChunks + kPerFrame - 1) / kPerFrame);
    state.counters["stream_s"] = double(whole.nsecsElapsed()) / 1e9;
    call->close();
  }
}
BENCHMARK(BM_StreamTenThousandChunks)->Iterations(1)->Unit(benchmark::kMillisecond);

// 10 000 chunks sent at 1 000 a second of real time while the event loop
// turns: the longest turn (whatever it did; in real time and in this
// thread's CPU time, which a loaded machine's preemption does not swell),
// the turns over 16 ms, the longest that painted the log, and how many
// paints the log took.
void BM_StreamPacedThousandChunksASecond(benchmark::State& state) {
  constexpr int kChunks = 10000;
  for (auto _ : state) {
    StreamBenchInvocation invocation;
    auto& view = *invocation.view;
    testing::pumpFor(100ms);
    auto* log = findDescendant<ToolActivityView>(&view);
    const StreamBenchPaints painted(log->viewport());
    const int paintsBefore = painted.paints;
    auto call = invocation.host.lastCall();
    double longest = 0;
    double longestCpu = 0;
    double longestPainting = 0;
    int over16 = 0;
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (view.log().entries().size() < std::size_t(kChunks) + 1) {
      for (const auto due = std::min<qint64>(kChunks, clock.elapsed()); sent < due; ++sent) {
        call->sendChunk(TextContent("output chunk " + std::to_string(sent)));
      }
      const int paints = painted.paints;
      const double cpuBefore = tandrel::bench::threadCpuMillis();
      QElapsedTimer turn;
      turn.start();
      QCoreApplication::processEvents();
      const double ms = double(turn.nsecsElapsed()) / 1e6;
      longest = std::max(longest, ms);
      longestCpu = std::max(longestCpu, tandrel::bench::threadCpuMillis() - cpuBefore);
      if (ms > 16) ++over16;
      if (painted.paints != paints) longestPainting = std::max(longestPainting, ms);
    }
    state.counters["stream_s"] = double(clock.nsecsElapsed()) / 1e9;
    testing::pumpFor(50ms);
    state.counters["logged"] = double(view.log().entries().size() - 1);
    state.counters["longest_turn_ms"] = longest;
    state.counters["longest_turn_cpu_ms"] = longestCpu;
    state.counters["turns_over_16ms"] = over16;
    state.counters["longest_painting_turn_ms"] = longestPainting;
    state.counters["log_paints"] = double(painted.paints - paintsBefore);
    const int last = int(view.log().entries().size()) - 1;
    state.counters["follows"] = log->viewport()->rect().contains(log->entryRect(last)) ? 1 : 0;
    call->close();
  }
}
BENCHMARK(BM_StreamPacedThousandChunksASecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
