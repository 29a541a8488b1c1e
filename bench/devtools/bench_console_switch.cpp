// The room's developer console switched between its seven views with 50 000
// events in the visit's list (logs, with trace and metric exports among
// them), offscreen, against an in-process test room for the tables. Each
// switch is timed from the click's handler to the frame drawn with the new
// view: the viewers read the list again from its start, the tables send
// their first listing. Goal: every switch painted under 100 ms.
//
// BM_ConsoleSwitch reports the slowest switch and the mean, and the same in
// the thread's CPU time, which a loaded machine does not stretch.

#include "async/clock.h"
#include "devtools/room_event_log.h"
#include "devtools/views/developer_console_switcher.h"
#include "devtools/views/room_developer_console.h"
#include "support/bench_main.h"
#include "support/bench_widgets.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_services_toolkit.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::devtools;
using namespace std::chrono_literals;

// The members stand in dependency order: the clock before everything that may read it, the server
// before the host, the host before its toolkits, the client last. Destruction runs the other way,
// so keep this order.
struct ConsoleRoom {
  ConsoleRoom() {
    (void)scopedClock;
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
  }
  // Disposed here in the body, while the server, toolkits and clock are still alive.
  ~ConsoleRoom() { client.dispose(); }
  // Pumps the event loop for up to 10 s; false on a timeout or a failed start. The error is read
  // only once the start is done.
  bool start() {
    auto started = client.start();
    return testing::pumpUntil([&] { return started.isDone(); }, 10s) && !started.hasError();
  }

  // Nothing here advances this clock, so a table timer that runs on it cannot add a tick to a
  // timed switch.
  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestContainersToolkit containers{host};
  testing::TestServicesToolkit services{host};
  // The factory captures this and asks for the server's URL only when called, so a ConsoleRoom
  // must stay where it was built.
  RoomClient client{[this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); }};
};

// Severity steps through 1 to 24 as i grows: 0 gives 1, 1 gives 6, 5 gives 2. The escape codes
// give the viewer colour to parse in every line.
RoomEventPtr consoleLogExport(std::uint64_t i) {
  Json records = Json::array();
  records.push_back({{"timeUnixNano", "1765880000000000000"},
                     {"severityNumber", int(1 + (i * 5) % 24)},
                     {"body", {{"stringValue", "\x1b[32mGET\x1b[0m /rooms/ops/files 200 in 12 ms #" + std::to_string(i)}}}});
  return std::make_shared<RoomLogEvent>("otel.log",
                                        Json{{"resourceLogs", {{{"scopeLogs", {{{"logRecords", records}}}}}}}});
}

RoomEventPtr consoleTraceExport(std::uint64_t i) {
  char trace[33];
  char span[17];
  // Fifty consecutive indexes share a trace. The caller sends only those ending in 3, so 3, 13,
  // 23, 33 and 43 make five spans of trace 1, and 53 opens trace 2. Adding 1 avoids the all-zero
  // id, which is invalid in OpenTelemetry.
  std::snprintf(trace, sizeof trace, "%032llx", static_cast<unsigned long long>(i / 50 + 1));
  std::snprintf(span, sizeof span, "%016llx", static_cast<unsigned long long>(i + 1));
  // Starts lie i ms past a fixed base and spans last 5 ms, so spans ten indexes apart never
  // overlap.
  const Json spanJson = {{"traceId", trace},
                         {"spanId", span},
                         {"name", "tool call " + std::to_string(i % 17)},
                         {"kind", 2},
                         {"startTimeUnixNano", std::to_string(1765880000000000000ull + i * 1000000ull)},
                         {"endTimeUnixNano", std::to_string(1765880000000000000ull + i * 1000000ull + 5000000ull)}};
  return std::make_shared<RoomLogEvent>(
      "otel.trace", Json{{"resourceSpans", {{{"scopeSpans", {{{"spans", Json::array({spanJson})}}}}}}}});
}

RoomEventPtr consoleMetricExport(std::uint64_t i) {
  const Json point = {{"asInt", std::to_string(100 + i % 50)},
                      {"attributes", {{{"key", "model"}, {"value", {{"stringValue", "m" + std::to_string(i % 3)}}}}}},
                      {"timeUnixNano", std::to_string(1765880000000000000ull + i * 1000000ull)}};
  // Temporality 1 is delta in OTLP: each point is an increase of its own, so values may drop from
  // 147 back to 107 in a monotonic sum.
  const Json metric = {{"name", "tokens"},
                       {"sum", {{"aggregationTemporality", 1}, {"isMonotonic", true}, {"dataPoints", Json::array({point})}}}};
  return std::make_shared<RoomLogEvent>(
      "otel.metric", Json{{"resourceMetrics", {{{"scopeMetrics", {{{"metrics", Json::array({metric})}}}}}}}});
}

void BM_ConsoleSwitch(benchmark::State& state) {
  constexpr int kEvents = 50000;
  ConsoleRoom room;
  if (!room.start()) {
    state.SkipWithError("the test room did not start");
    return;
  }
  RoomEventLog events;
  for (std::uint64_t i = 0; i < kEvents; ++i) {
    // Of every ten events one is a trace, one a metric and eight are logs: 5000, 5000 and 40 000
    // in all.
    if (i % 10 == 3) {
      events.append(consoleTraceExport(i));
    } else if (i % 10 == 7) {
      events.append(consoleMetricExport(i));
    } else {
      events.append(consoleLogExport(i));
    }
  }
  auto& top = tandrel::bench::themedWindow();
  // Declared after the room and the events it is given, so it is destroyed before them.
  RoomDeveloperConsole console(QStringLiteral("registry.tandrel.dev/cli:1.0"), std::nullopt, room.client, events, &top);
  console.resize(1000, 700);
  console.show();
  // The first show and paint happen here, outside the timed switches.
  QApplication::processEvents();
  tandrel::bench::drawOnce(console);

  // No view follows itself, even from the last entry round to the first, so later iterations also
  // time a real change at each step.
  constexpr DeveloperConsoleView kViews[] = {
      DeveloperConsoleView::traces,   DeveloperConsoleView::metrics, DeveloperConsoleView::containers,
      DeveloperConsoleView::services, DeveloperConsoleView::images,  DeveloperConsoleView::terminal,
      DeveloperConsoleView::logs};
  double slowest = 0;
  double slowestCpu = 0;
  double total = 0;
  double totalCpu = 0;
  int switches = 0;
  for (auto _ : state) {
    for (const DeveloperConsoleView view : kViews) {
      QElapsedTimer timer;
      timer.start();
      const double cpu = tandrel::bench::threadCpuMillis();
      console.setView(view);
      // A single pass that does not wait for a table's listing; an answer that comes later is
      // handled during a later switch.
      QApplication::processEvents();
      tandrel::bench::drawOnce(console);
      const double wallMs = double(timer.nsecsElapsed()) / 1e6;
      const double cpuMs = tandrel::bench::threadCpuMillis() - cpu;
      slowest = std::max(slowest, wallMs);
      slowestCpu = std::max(slowestCpu, cpuMs);
      total += wallMs;
      totalCpu += cpuMs;
      ++switches;
    }
  }
  // Counts what the list holds, not what was appended, since RoomEventLog can be limited in events
  // and bytes.
  state.counters["events"] = double(events.size());
  state.counters["slowest_switch_ms"] = slowest;
  state.counters["mean_switch_ms"] = switches ? total / switches : 0;
  state.counters["slowest_switch_cpu_ms"] = slowestCpu;
  state.counters["mean_switch_cpu_ms"] = switches ? totalCpu / switches : 0;
}

// Five iterations of seven views give 35 switches. The framework's own time covers seven switches
// at once, so compare the counters with the goal.
BENCHMARK(BM_ConsoleSwitch)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
