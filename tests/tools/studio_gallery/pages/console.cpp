// The room's developer console in its dark panel over an in-process room
// with a developer log stream (logs, traces, metrics), the containers
// toolkit's sample images and a scripted shell, and the sample services:
// each of the seven views, the filter row in use, "Clear Logs" pressed,
// "Add Terminal" under way, two terminals with one selected, and the
// "Unable to run container" alert.

#include "gallery_page.h"

#include "components/ui/nearest_ancestor.h"
#include "devtools/room_event_log.h"
#include "devtools/views/room_developer_console.h"
#include "devtools/views/terminal_launch_dialog.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_developer_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_services_toolkit.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/containers_client.h"
#include "tandrel_studio/rooms/developer_console_panel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using devtools::DeveloperConsoleView;
using devtools::RoomDeveloperConsole;

// Fills a console widget with canned telemetry and puts it into the states to be shown. Each view
// gets its own ConsoleBackdrop, which owns the server, its tools and the client. show() starts the
// client, builds the console, waits for its log call, sends the export records into that call and
// then picks the view; some views go on to press buttons or add sessions. A replacement tool goes
// in through host() before show(), and addTerminal() needs a show() that returned a console. The
// waits here have time limits, so a reply that does not come gives a plainer view, not a hang.
constexpr const char* kConsoleBodies[] = {
    "\x1b[32mready\x1b[0m: listening on \x1b[1m:8080\x1b[0m",
    "GET /rooms/ops/files \x1b[32m200\x1b[0m in 12 ms",
    "\x1b[1;33mslow request\x1b[0m POST /messages took 1250 ms",
    "\x1b[31;1merror\x1b[0m connection refused by 10.0.0.7:5432 (retrying in 2 s)",
    "sync: 3 documents merged, \x1b[36m1 conflict\x1b[0m resolved",
};

// The index alone decides a record's time, severity and body, so calls with adjoining ranges read
// as one continuous log: record 8, the first of the second batch, is stamped 10 s after record 0.
Json consoleLogExport(int from, int count) {
  Json records = Json::array();
  // Severity steps by 5 modulo 24: records 0 to 5 get 1, 6, 11, 16, 21 and 2. As 5 and 24 share no
  // factor, 24 records in a row cover every value from 1 to 24.
  for (int i = from; i < from + count; ++i) {
    // The index is widened before the multiplication because 2 * 1'250'000'000 already overflows a
    // 32-bit int. The result is sent as a string, since a double cannot hold nanoseconds since the
    // epoch exactly.
    records.push_back({{"timeUnixNano", std::to_string(1'765'880'000'000'000'000 + std::int64_t(i) * 1'250'000'000)},
                       {"severityNumber", 1 + (i * 5) % 24},
                       {"body", {{"stringValue", kConsoleBodies[i % std::size(kConsoleBodies)]}}},
                       {"attributes", {{{"key", "service.name"}, {"value", {{"stringValue", "room-agent"}}}}}}});
  }
  return {{"resourceLogs", {{{"scopeLogs", {{{"scope", {{"name", "loopback.toolkit"}}}, {"logRecords", records}}}}}}}};
}

Json consoleTraceExport() {
  const std::string trace = "5b8efff798038103d269b633813fc60c";
  // start and end are nanosecond offsets from the same base time as the log records, so
  // 840'000'000 means 840 ms after record 0.
  auto span = [&](const char* id, const char* parent, const char* name, std::int64_t start, std::int64_t end) {
    Json out = {{"traceId", trace}, {"spanId", id}, {"name", name}, {"kind", 2},
                {"startTimeUnixNano", std::to_string(1'765'880'000'000'000'000 + start)},
                {"endTimeUnixNano", std::to_string(1'765'880'000'000'000'000 + end)}};
    // An empty parent leaves the key out instead of sending an empty id, which is how the root of
    // the trace is told from its children.
    if (*parent) out["parentSpanId"] = parent;
    return out;
  };
  // Both children name the first span as parent and lie within its 0 to 840 ms: one runs from 20
  // to 700 ms, the next from 710 to 830 ms, so they follow each other without overlap.
  Json spans = Json::array({span("a1a1a1a1a1a1a1a1", "", "POST /messages", 0, 840'000'000),
                            span("b2b2b2b2b2b2b2b2", "a1a1a1a1a1a1a1a1", "llm.complete", 20'000'000, 700'000'000),
                            span("c3c3c3c3c3c3c3c3", "a1a1a1a1a1a1a1a1", "storage.write", 710'000'000, 830'000'000)});
  return {{"resourceSpans", {{{"scopeSpans", {{{"scope", {{"name", "room-agent"}}}, {"spans", spans}}}}}}}};
}

Json consoleMetricExport() {
  auto counter = [](const char* name, int value) {
    return Json{{"name", name},
                {"sum", {{"aggregationTemporality", 1},
                         {"isMonotonic", true},
                         {"dataPoints", {{{"asInt", std::to_string(value)},
                                          {"startTimeUnixNano", "1765880000000000000"},
                                          {"timeUnixNano", "1765880001000000000"}}}}}}};
  };
  // These names are also the keys of the Json map that show() hands to the console, so a counter
  // renamed here would no longer match its entry there.
  Json metrics = Json::array({counter("llm.tokens.input", 1820), counter("llm.tokens.output", 640)});
  return {{"resourceMetrics", {{{"scopeMetrics", {{{"scope", {{"name", "room-agent"}}}, {"metrics", metrics}}}}}}}};
}

// The console in the room page's dark panel, over its own room.
class ConsoleBackdrop final : public QWidget {
public:
  ConsoleBackdrop() {
    // Set before show() starts the client, so that the first connection is already greeted.
    server_.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    services_.useSampleServices();
    containers_.useSampleImages();
    containers_.shell = true;
    setObjectName(QStringLiteral("developerConsolePanel"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    setPalette(studio::buildConsoleTheme(palette()));
    setStyleSheet(studio::buildConsoleShadTheme());
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
  }
  // The console goes first because it was given client_ and events_. Left to the QWidget
  // destructor, it would be deleted after those members were gone. Deleting a null console_ is
  // harmless when show() failed or was not called. The client is disposed while server_ still
  // exists.
  ~ConsoleBackdrop() override {
    delete console_;
    client_.dispose();
  }

  // Returns null when the client fails or does not start within five seconds. Meant for one call
  // per backdrop, as it starts the client and stores a new console each time.
  RoomDeveloperConsole* show(DeveloperConsoleView view) {
    auto started = client_.start();
    if (!testing::pumpUntil([&] { return started.isDone(); }, 5s) || started.hasError()) return nullptr;
    console_ = new RoomDeveloperConsole(QStringLiteral("registry.tandrel.dev/tandrel/cli:{SERVER_VERSION}"),
                                        Json{{"llm.tokens.input", 0.000003}, {"llm.tokens.output", 0.000015}}, client_,
                                        events_);
    // The layout makes the backdrop the console's parent, which passes on the dark palette and
    // style sheet and makes Qt the owner.
    layout_->addWidget(console_);
    // The records are sent as part of a log call, so one has to be open first. Without one in five
    // seconds the view is still set, but with no data.
    if (testing::pumpUntil([&] { return !developer_.logCalls().empty(); }, 5s)) {
      auto& call = *developer_.logCalls().front();
      // Batches start at 0, 8, 16 and 24, giving records 0 to 31 without gaps or repeats.
      for (int batch = 0; batch < 4; ++batch) {
        testing::TestDeveloperToolkit::sendRecord(call, "otel.log", consoleLogExport(batch * 8, 8));
      }
      testing::TestDeveloperToolkit::sendRecord(call, "otel.trace", consoleTraceExport());
      testing::TestDeveloperToolkit::sendRecord(call, "otel.metric", consoleMetricExport());
      // Four log batches, one trace and one metric make six records. Sending more or fewer means
      // changing this number too.
      testing::pumpUntil([&] { return console_->ownVersion() >= 6; }, 5s);
    }
    console_->setView(view);
    testing::pumpFor(100ms);
    return console_;
  }

  // "Add Terminal" with the launch dialog sent.
  void addTerminal() {
    console_->addTerminal();
    devtools::TerminalLaunchDialog* launch = nullptr;
    // The search starts at the window because the dialog need not be a child of the backdrop. The
    // pointer serves just to end the wait.
    testing::pumpUntil([&] { return (launch = studio::findDescendant<devtools::TerminalLaunchDialog>(window())); }, 5s);
    testing::pumpFor(250ms);
    for (auto* button : window()->findChildren<QPushButton*>()) {
      // Hidden buttons with the same label are skipped, and the loop stops after one click so the
      // dialog is sent once.
      if (button->isVisible() && button->text() == QStringLiteral("Send")) {
        button->click();
        break;
      }
    }
  }

  testing::RoomToolHost& host() { return host_; }
  RoomClient& client() { return client_; }

private:
  // The order of these members matters: the host is built on the server, the toolkits on the host,
  // and destruction runs the other way round.
  testing::TestRoomServer server_;
  testing::RoomToolHost host_{server_};
  testing::TestDeveloperToolkit developer_{host_};
  testing::TestServicesToolkit services_{host_};
  testing::TestContainersToolkit containers_{host_};
  RoomClient client_{[this] { return std::make_shared<WebSocketClientProtocol>(server_.url(), "gallery-token"); }};
  devtools::RoomEventLog events_;
  QVBoxLayout* layout_;
  QPointer<RoomDeveloperConsole> console_;
};

// The cast is unchecked, so it holds just for widgets made by this page's own factories.
ConsoleBackdrop* consoleOf(QWidget* view) { return static_cast<ConsoleBackdrop*>(view); }

}  // namespace

STUDIO_GALLERY_PAGE("console", [](GalleryPage& page) {
  const std::pair<const char*, DeveloperConsoleView> views[] = {
      {"logs", DeveloperConsoleView::logs},         {"traces", DeveloperConsoleView::traces},
      {"metrics", DeveloperConsoleView::metrics},   {"containers", DeveloperConsoleView::containers},
      {"images", DeveloperConsoleView::images},     {"services", DeveloperConsoleView::services},
      {"terminal", DeveloperConsoleView::terminal},
  };
  for (const auto& [name, view] : views) {
    // The init-capture copies the enum value: C++17 does not let a lambda capture a structured
    // binding by name, and the array is gone once this function returns.
    page.addView(name, [](QWidget*) { return new ConsoleBackdrop; },
                 [view = view](QWidget* shown) { consoleOf(shown)->show(view); }, 300ms);
  }
  page.addView("filters", [](QWidget*) { return new ConsoleBackdrop; },
               [](QWidget* shown) {
                 auto* console = consoleOf(shown)->show(DeveloperConsoleView::logs);
                 if (!console) return;
                 // One of the five bodies contains this word, so it occurs in records 2, 7, 12,
                 // 17, 22 and 27 of the 32.
                 console->filterField()->setText(QStringLiteral("request"));
               },
               300ms);
  page.addView("clear-logs", [](QWidget*) { return new ConsoleBackdrop; },
               [](QWidget* shown) {
                 if (auto* console = consoleOf(shown)->show(DeveloperConsoleView::logs)) console->clearLogsButton()->click();
               },
               300ms);
  page.addView("add-terminal-under-way", [](QWidget*) { return new ConsoleBackdrop; },
               [](QWidget* shown) {
                 testing::HostedTool silent;
                 // Returning no content leaves the run call unanswered, which keeps the launch
                 // pending while the view is shown.
                 silent.onCall = [](testing::HostedToolCall&) -> std::optional<ContentPtr> { return std::nullopt; };
                 consoleOf(shown)->host().addTool("containers", "run", std::move(silent));
                 if (!consoleOf(shown)->show(DeveloperConsoleView::terminal)) return;
                 consoleOf(shown)->addTerminal();
               },
               400ms);
  page.addView("two-terminals", [](QWidget*) { return new ConsoleBackdrop; },
               [](QWidget* shown) {
                 auto* console = consoleOf(shown)->show(DeveloperConsoleView::terminal);
                 if (!console) return;
                 auto& containers = consoleOf(shown)->client().containers();
                 // Kept in a variable because the same session is needed again for the selection
                 // below.
                 auto first = containers.exec("bash -l", "container-1", true);
                 console->onRun(first, "container-1");
                 console->onRun(containers.exec("python3 -m http.server --directory /data/site 8080", "container-1", true),
                                "container-1");
                 // Selecting explicitly fixes which terminal is in front, whatever onRun()
                 // selected last.
                 console->selectSession(first);
               },
               600ms);
  page.addView("unable-to-run", [](QWidget*) { return new ConsoleBackdrop; },
               [](QWidget* shown) {
                 // Installed before the console exists, so the launch sent by addTerminal() gets
                 // this error as its reply.
                 consoleOf(shown)->host().addTool(
                     "containers", "run",
                     testing::HostedTool::replying(std::make_shared<ErrorContent>("no capacity for private containers")));
                 if (!consoleOf(shown)->show(DeveloperConsoleView::terminal)) return;
                 consoleOf(shown)->addTerminal();
               },
               600ms);
});

}  // namespace tandrel::gallery
