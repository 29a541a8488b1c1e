// A tool streaming into the invocation dialog: the cost of one log append,
// each in its own turn, at 0, 1 000 and 10 000 entries (it should not grow
// with the log: under 0.1 ms), and a stream of 10 000 chunks over the test
// room server with one frame of the dialog drawn per 16 chunks, as 1 000
// chunks a second arrive (the slowest frame should stay under 16 ms).

#include "components/ui/studio_theme.h"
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
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <chrono>

namespace {

using namespace tandrel;
using namespace tandrel::studio;

// One append per turn of the event loop while the view follows the newest
// entry, as a tool that streams slowly enough for each chunk to come alone:
// the append, the view's update and the frame that turn draws.
void BM_LogAppend(benchmark::State& state) {
  ToolActivityModel model;
  for (int i = 0; i < state.range(0); ++i) model.appendEntry(QStringLiteral("chunk %1").arg(i), _ToolActivityKind::output);
  ToolActivityView view(&model, true);
  applyStudioTheme(&view);
  view.resize(860, 560);
  view.show();
  QCoreApplication::processEvents();
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  int n = 0;
  for (auto _ : state) {
    model.appendEntry(QStringLiteral("{\n  \"chunk\": %1\n}").arg(++n), _ToolActivityKind::output);
    QCoreApplication::processEvents();
  }
  state.counters["entries"] = double(model.rowCount());
  const int last = model.rowCount() - 1;
  state.counters["follows"] = view.viewport()->rect().contains(view.entryRect(last)) ? 1 : 0;
}
BENCHMARK(BM_LogAppend)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_StreamTenThousandChunks(benchmark::State& state) {
  constexpr int kChunks = 10000;
  constexpr int kPerFrame = 16;
  for (auto _ : state) {
    testing::TestRoomServer server;
    testing::RoomToolHost host(server);
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    host.addTool("lab", "chat", testing::HostedTool::streamed([](testing::HostedToolCall&, const ContentPtr&) {
      return ContentPtr();
    }));
    RoomClient client([&] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = client.start();
    testing::pumpUntil([&] { return started.isDone(); });
    ToolDescription tool;
    tool.name = "chat";
    tool.title = "Chat";
    tool.inputSpec = ToolContentSpec({ToolContentType::text}, true);
    ToolInvocationView view(client, ToolkitDescription("lab", "Lab", std::nullopt, std::nullopt, {tool}), tool);
    applyStudioTheme(&view);
    view.resize(860, 560);
    view.show();
    view.beginInvocation("stream").ignore();
    testing::pumpUntil([&] { return view.layoutNumber() == 3 && host.lastCall(); });
    auto call = host.lastCall();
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
    client.dispose();
  }
}
BENCHMARK(BM_StreamTenThousandChunks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
