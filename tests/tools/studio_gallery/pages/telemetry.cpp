// The live log viewer over a room visit's event list, filled by the
// developer log subscription from an in-process test room server: every
// severity with terminal colours, the level filter at warn, a search with
// its highlights, the details sheet, an export that cannot be read and a
// log stream that ended. A level select and a search field above the list
// stand in for the console's.

#include "gallery_page.h"

#include "devtools/log_level_filter.h"
#include "devtools/room_developer_logs_listener.h"
#include "devtools/room_event_log.h"
#include "devtools/views/live_log_viewer.h"
#include "devtools/views/room_developer_logs_scope.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_developer_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using devtools::LiveLogViewer;
using devtools::LogLevelFilter;

constexpr const char* kTelemetryBodies[] = {
    "\x1b[32mready\x1b[0m: listening on \x1b[1m:8080\x1b[0m",
    "GET /rooms/ops/files \x1b[32m200\x1b[0m in \x1b[38;5;244m12 ms\x1b[0m",
    "\x1b[1;33mslow request\x1b[0m POST /messages took \x1b[38;5;208m1250 ms\x1b[0m",
    "\x1b[31;1merror\x1b[0m \x1b[4mconnection refused\x1b[24m by 10.0.0.7:5432 (retrying in 2 s)",
    "sync: 3 documents merged, \x1b[36m1 conflict\x1b[0m resolved",
    "download progress 10%\rdownload progress 55%\rdownload progress 100%",
    "\x1b[38;2;120;200;255magent\x1b[0m replied to \x1b[1mada\x1b[0m in thread \x1b[3mweekly sync\x1b[0m",
    "\x1b[31mTypeError\x1b[0m: cannot read 'id' of undefined\n    at handler (server.js:42:17)\n    at run (loop.js:7:3)",
    "cache miss for key user:1842 - fetching from the store, which may take a little longer than usual "
    "when the store is busy with the nightly compaction",
};

Json telemetryExport(int from, int count) {
  Json records = Json::array();
  for (int i = from; i < from + count; ++i) {
    const int severity = 1 + (i * 5) % 24;
    records.push_back({{"timeUnixNano", std::to_string(1'765'880'000'000'000'000 + std::int64_t(i) * 1'250'000'000)},
                       {"severityNumber", severity},
                       {"body", {{"stringValue", kTelemetryBodies[i % std::size(kTelemetryBodies)]}}},
                       {"attributes",
                        {{{"key", "service.name"}, {"value", {{"stringValue", "room-agent"}}}},
                         {{"key", "request.id"}, {"value", {{"stringValue", "r-" + std::to_string(1000 + i)}}}},
                         {{"key", "attempt"}, {"value", {{"intValue", i % 3}}}}}}});
  }
  return {{"resourceLogs", {{{"scopeLogs", {{{"scope", {{"name", "loopback.toolkit"}}}, {"logRecords", records}}}}}}}};
}

// A room with its developer log stream, the visit's event list and its
// listener, and the viewer in the listener's scope.
class TelemetryBackdrop final : public QWidget {
public:
  explicit TelemetryBackdrop(bool unreadable = false, bool streamEnds = false)
      : unreadable_(unreadable), streamEnds_(streamEnds) {
    server_.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 0, 20, 0);
    level_ = new QComboBox;
    level_->setObjectName(QStringLiteral("LogLevel"));
    for (auto filter : devtools::kLogLevelFilters) level_->addItem(devtools::logLevelFilterLabel(filter));
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("LogSearch"));
    search_->setPlaceholderText(QStringLiteral("Search logs"));
    bar->addWidget(level_);
    bar->addWidget(search_, 1);
    column->addLayout(bar);
    viewer_ = new LiveLogViewer;
    viewer_->setEvents(&log_);
    column->addWidget(viewer_, 1);
    QObject::connect(level_, &QComboBox::currentIndexChanged, viewer_,
                     [this](int index) { viewer_->setLevel(devtools::kLogLevelFilters[std::size_t(index)]); });
    QObject::connect(search_, &QLineEdit::textChanged, viewer_, [this](const QString& text) {
      viewer_->setSearch(text);
      reportAction(QStringLiteral("search %1: %2 rows").arg(text).arg(viewer_->records().shown().size()));
    });
    QObject::connect(level_, &QComboBox::currentTextChanged, viewer_, [this](const QString& label) {
      reportAction(QStringLiteral("level %1: %2 rows").arg(label).arg(viewer_->records().shown().size()));
    });
    // What a copy put on the clipboard, for checks driven from outside.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [] {
      reportAction(QStringLiteral("copied: ") + QGuiApplication::clipboard()->text().replace(u'\n', QStringLiteral(" | ")));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new devtools::RoomDeveloperLogsScope(log_, listener_, content));
  }
  ~TelemetryBackdrop() override {
    listener_.setRoom(nullptr);
    client_.dispose();
  }

  // Starts the room and streams the page's records through the listener.
  void fill() {
    auto started = client_.start();
    if (!testing::pumpUntil([&] { return started.isDone(); }, 5s) || started.hasError()) return;
    listener_.setRoom(&client_);
    if (!testing::pumpUntil([&] { return !developer_.logCalls().empty(); }, 5s)) return;
    auto& call = *developer_.logCalls().front();
    for (int batch = 0; batch < 6; ++batch) {
      testing::TestDeveloperToolkit::sendRecord(call, "otel.log", telemetryExport(batch * 8, 8));
      if (unreadable_ && batch == 2) {
        testing::TestDeveloperToolkit::sendRecord(
            call, "otel.log", Json{{"resourceLogs", {{{"scopeLogs", {{{"logRecords", {{{"timeUnixNano", 1.7e18}}}}}}}}}}});
      }
    }
    testing::pumpUntil([&] { return listener_.eventVersion() >= (unreadable_ ? 7 : 6); }, 5s);
    if (streamEnds_) {
      call.sendChunk(ErrorContent("the room's telemetry collector stopped"));
      testing::pumpUntil([&] { return log_.streamEnded().has_value(); }, 5s);
    }
    testing::pumpFor(50ms);
  }

  [[nodiscard]] LiveLogViewer* viewer() const { return viewer_; }
  [[nodiscard]] QComboBox* level() const { return level_; }
  [[nodiscard]] QLineEdit* search() const { return search_; }

private:
  testing::TestRoomServer server_;
  testing::RoomToolHost host_{server_};
  testing::TestDeveloperToolkit developer_{host_};
  RoomClient client_{[this] { return std::make_shared<WebSocketClientProtocol>(server_.url(), "token"); }};
  devtools::RoomEventLog log_;
  devtools::RoomDeveloperLogsListener listener_{log_};
  bool unreadable_;
  bool streamEnds_;
  LiveLogViewer* viewer_;
  QComboBox* level_;
  QLineEdit* search_;
};

TelemetryBackdrop* backdropOf(QWidget* view) { return static_cast<TelemetryBackdrop*>(view); }

}  // namespace

STUDIO_GALLERY_PAGE("telemetry", [](GalleryPage& page) {
  page.addView("all-levels", [](QWidget*) { return new TelemetryBackdrop; },
               [](QWidget* view) { backdropOf(view)->fill(); }, 50ms);
  page.addView("warn", [](QWidget*) { return new TelemetryBackdrop; },
               [](QWidget* view) {
                 backdropOf(view)->fill();
                 backdropOf(view)->level()->setCurrentIndex(int(LogLevelFilter::warn));
               },
               50ms);
  page.addView("search", [](QWidget*) { return new TelemetryBackdrop; },
               [](QWidget* view) {
                 backdropOf(view)->fill();
                 backdropOf(view)->search()->setText(QStringLiteral(" Request "));
               },
               50ms);
  page.addView("details", [](QWidget*) { return new TelemetryBackdrop; },
               [](QWidget* view) {
                 backdropOf(view)->fill();
                 auto* viewer = backdropOf(view)->viewer();
                 if (viewer->records().shown().size() > 3) viewer->openDetails(viewer->records().shown()[3]);
               },
               300ms);
  page.addView("unreadable-and-ended", [](QWidget*) { return new TelemetryBackdrop(true, true); },
               [](QWidget* view) { backdropOf(view)->fill(); }, 50ms);
});

}  // namespace tandrel::gallery
