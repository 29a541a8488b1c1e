// The live log, trace and metrics viewers over a room visit's event list,
// filled by the developer log subscription from an in-process test room
// server. Logs: every severity with terminal colours, the level filter at
// warn, a search with its highlights, the details sheet, an export that
// cannot be read and a log stream that ended. Traces: a request fan-out
// over three traces collapsed and expanded (a failed span open), a search
// that keeps ancestors, the span details. Metrics: token counters with
// prices, a cumulative counter, a gauge and a latency histogram. A level
// select and search fields above the views stand in for the console's.

#include "gallery_page.h"

#include "devtools/log_level_filter.h"
#include "devtools/room_developer_logs_listener.h"
#include "devtools/room_event_log.h"
#include "devtools/views/live_log_viewer.h"
#include "devtools/views/live_metrics_viewer.h"
#include "devtools/views/live_trace_viewer.h"
#include "devtools/views/span_tree_view.h"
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

// Nine bodies with differing layout problems: colours in several escape forms, a progress text
// redrawn with carriage returns, a stack trace over three lines and one long line for wrapping or
// eliding. telemetryExport() goes through them in turn, so their number sets when a body comes
// round again.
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

// Builds one log export with the records numbered from up to, but not including, from + count.
// Everything in a record follows from its number, so separate calls with adjoining ranges give one
// continuous series: record 8 lies 10 s after record 0, at 1.25 s apiece.
Json telemetryExport(int from, int count) {
  Json records = Json::array();
  for (int i = from; i < from + count; ++i) {
    // Steps of 5 share no factor with 24, so any 24 consecutive records have each severity from 1
    // to 24 once. Records 0 to 5 get 1, 6, 11, 16, 21 and 2, which mixes the levels instead of
    // sorting them.
    const int severity = 1 + (i * 5) % 24;
    // The time goes in as a decimal string, since OTLP's JSON form writes 64-bit integers that
    // way; a JSON number of this size can lose digits in readers that use doubles.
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
  // Builds the controls and the viewer but no connection to the room; the view stays without
  // records until fill() runs. The two flags change what fill() streams.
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
    // The labels go in with the order of kLogLevelFilters, because the handler below uses the
    // box's index as an index into that array. Filling the box before connecting it keeps the
    // selection of its first item from reaching the handlers.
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
    // The search is applied before the rows are counted, in the same handler, so the report gives
    // the count after filtering.
    QObject::connect(search_, &QLineEdit::textChanged, viewer_, [this](const QString& text) {
      viewer_->setSearch(text);
      reportAction(QStringLiteral("search %1: %2 rows").arg(text).arg(viewer_->records().shown().size()));
    });
    // The combo box emits currentIndexChanged before currentTextChanged, so the level has already
    // been set by the handler above when the rows are counted here.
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
  // The listener gives up the room while the client still exists; only then is the client
  // disposed.
  ~TelemetryBackdrop() override {
    listener_.setRoom(nullptr);
    client_.dispose();
  }

  // Starts the room and streams the page's records through the listener.
  void fill() {
    auto started = client_.start();
    // A failed or late start leaves the viewer as it was, and the same goes for the wait on the
    // log call below. Code that runs after fill() must cope with an empty list.
    if (!testing::pumpUntil([&] { return started.isDone(); }, 5s) || started.hasError()) return;
    listener_.setRoom(&client_);
    // The server sees the log call some time after the listener gets its room, and there is no
    // stream to send on before that.
    if (!testing::pumpUntil([&] { return !developer_.logCalls().empty(); }, 5s)) return;
    auto& call = *developer_.logCalls().front();
    // Six batches of eight number the records 0 to 47 without a gap, batch 2 holding 16 to 23.
    // Each severity thus occurs twice.
    for (int batch = 0; batch < 6; ++batch) {
      testing::TestDeveloperToolkit::sendRecord(call, "otel.log", telemetryExport(batch * 8, 8));
      // The odd export goes between good ones, so the view also shows that the batches after it
      // still arrive. Its time is a floating-point number instead of a string and its record has
      // no body.
      if (unreadable_ && batch == 2) {
        testing::TestDeveloperToolkit::sendRecord(
            call, "otel.log", Json{{"resourceLogs", {{{"scopeLogs", {{{"logRecords", {{{"timeUnixNano", 1.7e18}}}}}}}}}}});
      }
    }
    // The unreadable export is counted as an event too, hence seven instead of six. A change to
    // the number of batches must be made here as well, or the wait ends early or runs its full 5
    // s.
    testing::pumpUntil([&] { return listener_.eventVersion() >= (unreadable_ ? 7 : 6); }, 5s);
    if (streamEnds_) {
      // The error goes out on the same call once the wait for the records is over, so the stream
      // ends behind them.
      call.sendChunk(ErrorContent("the room's telemetry collector stopped"));
      testing::pumpUntil([&] { return log_.streamEnded().has_value(); }, 5s);
    }
    testing::pumpFor(50ms);
  }

  // The three accessors let a view work the real controls: setting the box or the field emits the
  // same signals as a user's input, so the filter and the report both run.
  [[nodiscard]] LiveLogViewer* viewer() const { return viewer_; }
  [[nodiscard]] QComboBox* level() const { return level_; }
  [[nodiscard]] QLineEdit* search() const { return search_; }

private:
  testing::TestRoomServer server_;
  testing::RoomToolHost host_{server_};
  testing::TestDeveloperToolkit developer_{host_};
  // The lambda asks the server for its address when the client wants a protocol. The server is
  // declared first, so it exists by then, and it is destroyed after the client.
  RoomClient client_{[this] { return std::make_shared<WebSocketClientProtocol>(server_.url(), "token"); }};
  devtools::RoomEventLog log_;
  devtools::RoomDeveloperLogsListener listener_{log_};
  // Both flags are read in fill() alone and have no effect on the widgets.
  bool unreadable_;
  bool streamEnds_;
  LiveLogViewer* viewer_;
  QComboBox* level_;
  QLineEdit* search_;
};

// The cast is unchecked, so it may be used just for views whose factory made a TelemetryBackdrop.
TelemetryBackdrop* backdropOf(QWidget* view) { return static_cast<TelemetryBackdrop*>(view); }

// The same instant as that of log record 0, in nanoseconds; span times are offsets from it.
constexpr std::int64_t kGalleryTraceStart = 1'765'880'000'000'000'000;

// Builds one span from millisecond offsets: 4 to 42 becomes 4,000,000 to 42,000,000 ns after the
// start. An empty parent makes a root, which also selects kind 2 instead of 3.
Json gallerySpan(const std::string& trace, const std::string& id, const std::string& parent, const std::string& name,
                 std::int64_t fromMs, std::int64_t toMs, Json attributes = Json::array(), int status = 0,
                 const char* message = nullptr) {
  Json span = {{"traceId", trace}, {"spanId", id}, {"name", name}, {"kind", parent.empty() ? 2 : 3},
               {"startTimeUnixNano", std::to_string(kGalleryTraceStart + fromMs * 1'000'000)},
               {"endTimeUnixNano", std::to_string(kGalleryTraceStart + toMs * 1'000'000)},
               {"attributes", std::move(attributes)}, {"status", {{"code", status}}}};
  // A root has no parentSpanId at all, instead of an empty one.
  if (!parent.empty()) span["parentSpanId"] = parent;
  if (message) span["status"]["message"] = message;
  return span;
}

Json galleryText(const char* key, const std::string& value) {
  return {{"key", key}, {"value", {{"stringValue", value}}}};
}

// A request fan-out over three traces, in two exports.
std::vector<Json> galleryTraceExports() {
  // Span ids need to be unique within their trace only: "root" occurs in a1, b2 and c3. The views
  // address spans as trace/span, such as "a1/root", so renaming an id here means changing the keys
  // there.
  Json first = Json::array({
      gallerySpan("a1", "root", "", "GET /rooms/design-review/participants", 0, 1480,
                  {galleryText("http.method", "GET"), galleryText("room.name", "design-review")}),
      gallerySpan("a1", "auth", "root", "authenticate", 4, 42, {galleryText("user.id", "U-42")}),
      gallerySpan("a1", "auth-q", "auth", "db.query", 8, 36, {galleryText("db.statement", "SELECT * FROM users WHERE id = ?")}),
      gallerySpan("a1", "load", "root", "load room", 44, 310),
  });
  // Fetches start 120 ms apart and last 100 + 10p ms, so they begin to overlap at p = 3, which
  // runs from 680 to 810 while the next starts at 800. The last ends at 1330, within the root's
  // 1480.
  for (int p = 0; p < 8; ++p) {
    const std::string id = "fetch-" + std::to_string(p);
    const bool fails = p == 5;
    first.push_back(gallerySpan("a1", id, "root", "fetch participant " + std::to_string(p), 320 + p * 120,
                                420 + p * 130, {galleryText("participant.id", "P-" + std::to_string(p))},
                                fails ? 2 : 1));
    // The query lies inside its fetch: for p = 5 it runs from 930 to 1040 within 920 to 1070. Both
    // spans of that pair have status 2, but the message is on the query alone, so the cause is
    // found one level down.
    first.push_back(gallerySpan("a1", id + "-q", id, "db.query", 330 + p * 120, 400 + p * 128,
                                {galleryText("db.statement", "SELECT * FROM participants WHERE id = ?")}, fails ? 2 : 0,
                                fails ? "connection refused by db-2:5432" : nullptr));
  }
  // The second export has two whole traces. In c3 the root has the failing status while its child
  // does not, the reverse of a1, where the root carries no failure.
  Json second = Json::array({
      gallerySpan("b2", "root", "", "POST /messages", 200, 900, {galleryText("thread", "weekly sync")}),
      gallerySpan("b2", "store", "root", "store message", 220, 380),
      gallerySpan("b2", "notify", "root", "notify participants", 390, 880),
      gallerySpan("c3", "root", "", "sync documents", 600, 1400, {}, 2),
      gallerySpan("c3", "merge", "root", "merge changes", 640, 1100, {galleryText("documents", "3")}),
  });
  // Both exports name the same service and scope, so the traces differ in their spans alone.
  const auto wrap = [](Json spans) {
    return Json{{"resourceSpans", {{{"resource", {{"attributes", {galleryText("service.name", "room-agent")}}}},
                                    {"scopeSpans", {{{"scope", {{"name", "loopback.toolkit"}}}, {"spans", std::move(spans)}}}}}}}};
  };
  return {wrap(std::move(first)), wrap(std::move(second))};
}

// Builds one data point. All points share the start "1"; the time is 2 unless the caller passes
// the round, as the cumulative counter and the gauge do to put their second reading after the
// first.
Json galleryPoint(double value, Json attributes = Json::array(), std::int64_t time = 2) {
  return {{"asDouble", value}, {"startTimeUnixNano", "1"}, {"timeUnixNano", std::to_string(time)},
          {"attributes", std::move(attributes)}};
}

// Token counters per provider and model (delta), requests (cumulative,
// sent twice), connections (a gauge) and a latency histogram.
std::vector<Json> galleryMetricExports() {
  std::vector<Json> exports;
  // Delta values add up over the rounds: scripted input tokens are 1200 and 2400, 3600 together.
  // The cumulative counter sends 14 and then 28, where 28 is already the total and adding the two
  // would count the first round twice. The gauge goes from 11 to 12.
  for (int round = 1; round <= 2; ++round) {
    const Json scripted = {galleryText("provider", "loopback"), galleryText("model", "scripted")};
    const Json voice = {galleryText("provider", "loopback"), galleryText("model", "voice")};
    Json metrics = Json::array({
        {{"name", "input_tokens"}, {"unit", "tokens"},
         {"sum", {{"aggregationTemporality", 1}, {"isMonotonic", true},
                  {"dataPoints", {galleryPoint(1200 * round, scripted), galleryPoint(40, voice)}}}}},
        {{"name", "output_tokens"}, {"unit", "tokens"},
         {"sum", {{"aggregationTemporality", 1}, {"isMonotonic", true}, {"dataPoints", {galleryPoint(310 * round, scripted)}}}}},
        {{"name", "audio_seconds"}, {"unit", "s"},
         {"sum", {{"aggregationTemporality", 1}, {"isMonotonic", true}, {"dataPoints", {galleryPoint(12.5, voice)}}}}},
        {{"name", "requests"}, {"unit", "1"},
         {"sum", {{"aggregationTemporality", 2}, {"isMonotonic", true},
                  {"dataPoints", {galleryPoint(14 * round, {galleryText("route", "/messages")}, round)}}}}},
        {{"name", "connections.active"}, {"unit", "1"}, {"gauge", {{"dataPoints", {galleryPoint(10 + round, {}, round)}}}}},
        {{"name", "request.latency"}, {"unit", "ms"},
         {"histogram", {{"aggregationTemporality", 1},
                        {"dataPoints", {{{"startTimeUnixNano", "1"}, {"timeUnixNano", "2"}, {"count", 10}, {"sum", 1215},
                                         {"min", 3}, {"max", 600}, {"bucketCounts", {3, 2, 2, 2, 1}},
                                         {"explicitBounds", {10, 50, 100, 500}}}}}}}},
    });
    // The four bounds of the histogram above make five buckets, the last for values over 500,
    // where the maximum of 600 falls. The bucket counts 3, 2, 2, 2 and 1 must add up to the count
    // of 10.
    exports.push_back({{"resourceMetrics", {{{"scopeMetrics", {{{"scope", {{"name", "loopback.toolkit"}}}, {"metrics", metrics}}}}}}}});
  }
  return exports;
}

// A room whose developer log stream carries the page's traces and metrics,
// the visit's event list and its listener; the viewers read the list.
class RoomTelemetryFeed final {
public:
  RoomTelemetryFeed() {
    server_.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
  }
  // As the listener reads from the client's room, it lets go of it before the client is disposed.
  ~RoomTelemetryFeed() {
    listener_.setRoom(nullptr);
    client_.dispose();
  }
  [[nodiscard]] const devtools::RoomEventLog& log() const { return log_; }

  // Sends the exports in order, each with its record type, and returns when the listener has
  // counted them or 5 s have passed. The first call also starts the room; started_ is set after
  // the log call has arrived, so later calls go straight to sending.
  void send(const std::vector<std::pair<std::string, Json>>& exports) {
    if (!started_) {
      auto started = client_.start();
      if (!testing::pumpUntil([&] { return started.isDone(); }, 5s) || started.hasError()) return;
      listener_.setRoom(&client_);
      if (!testing::pumpUntil([&] { return !developer_.logCalls().empty(); }, 5s)) return;
      started_ = true;
    }
    auto& call = *developer_.logCalls().front();
    // Taken before sending, so the wait counts this call's exports and not earlier ones: two
    // exports on a fresh feed wait for version 2 if it began at 0.
    const auto before = listener_.eventVersion();
    for (const auto& [type, exported] : exports) testing::TestDeveloperToolkit::sendRecord(call, type, exported);
    testing::pumpUntil([&] { return listener_.eventVersion() >= before + int(exports.size()); }, 5s);
    testing::pumpFor(50ms);
  }

private:
  testing::TestRoomServer server_;
  testing::RoomToolHost host_{server_};
  testing::TestDeveloperToolkit developer_{host_};
  RoomClient client_{[this] { return std::make_shared<WebSocketClientProtocol>(server_.url(), "token"); }};
  devtools::RoomEventLog log_;
  devtools::RoomDeveloperLogsListener listener_{log_};
  bool started_ = false;
};

// Shows the trace exports in a viewer that reads the feed's event list, with a search field above
// it. Spans arrive with fill(), and expand() and the search are meant to follow it.
class TraceBackdrop final : public QWidget {
public:
  TraceBackdrop() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("TraceSearch"));
    search_->setPlaceholderText(QStringLiteral("Search traces"));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 0, 20, 0);
    bar->addWidget(search_, 1);
    column->addLayout(bar);
    viewer_ = new devtools::LiveTraceViewer;
    column->addWidget(viewer_, 1);
    viewer_->setEvents(&feed_.log());
    QObject::connect(search_, &QLineEdit::textChanged, viewer_, [this](const QString& text) {
      viewer_->setSearch(text);
      reportAction(QStringLiteral("search %1: %2 rows").arg(text).arg(viewer_->tree()->rows().rows.size()));
    });
  }
  // Child widgets are normally deleted by the QWidget destructor, which runs after the members are
  // gone. The viewer points into feed_, so it has to be deleted here, while the feed still exists.
  ~TraceBackdrop() override { delete viewer_; }

  void fill() {
    std::vector<std::pair<std::string, Json>> exports;
    for (auto& exported : galleryTraceExports()) exports.emplace_back("otel.trace", std::move(exported));
    feed_.send(exports);
  }
  // The key is the trace id and the span id joined by a slash, as in "a1/fetch-5".
  void expand(const std::string& key) { viewer_->tree()->setExpanded(key, true); }
  [[nodiscard]] devtools::LiveTraceViewer* viewer() const { return viewer_; }
  [[nodiscard]] QLineEdit* search() const { return search_; }

private:
  RoomTelemetryFeed feed_;
  devtools::LiveTraceViewer* viewer_;
  QLineEdit* search_;
};

TraceBackdrop* tracesOf(QWidget* view) { return static_cast<TraceBackdrop*>(view); }

// Shows the metric exports in a viewer that reads the feed's event list, with prices set before
// any metric arrives.
class MetricsBackdrop final : public QWidget {
public:
  MetricsBackdrop() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    viewer_ = new devtools::LiveMetricsViewer;
    // Prices are nested by provider, model and metric name, and these must match the attributes
    // and names in galleryMetricExports(). The voice model also sends input tokens, for which
    // there is no price here.
    viewer_->setPricing(Json{{"loopback", {{"scripted", {{"input_tokens", 0.000002}, {"output_tokens", 0.000008}}},
                                           {"voice", {{"audio_seconds", 0.0004}}}}}});
    viewer_->setEvents(&feed_.log());
    column->addWidget(viewer_, 1);
  }
  // Deleted here for the same reason as the trace viewer: it points into feed_, which is destroyed
  // before the QWidget base would delete its children.
  ~MetricsBackdrop() override { delete viewer_; }

  void fill() {
    std::vector<std::pair<std::string, Json>> exports;
    for (auto& exported : galleryMetricExports()) exports.emplace_back("otel.metric", std::move(exported));
    feed_.send(exports);
  }

private:
  RoomTelemetryFeed feed_;
  devtools::LiveMetricsViewer* viewer_;
};

}  // namespace

STUDIO_GALLERY_PAGE("telemetry", [](GalleryPage& page) {
  page.addView("all-levels", [](QWidget*) { return new TelemetryBackdrop; },
               [](QWidget* view) { backdropOf(view)->fill(); }, 50ms);
  page.addView("warn", [](QWidget*) { return new TelemetryBackdrop; },
               [](QWidget* view) {
                 backdropOf(view)->fill();
                 // Uses the enum value as the box's index, which holds as long as warn has the
                 // same position in kLogLevelFilters as in the enum.
                 backdropOf(view)->level()->setCurrentIndex(int(LogLevelFilter::warn));
               },
               50ms);
  page.addView("search", [](QWidget*) { return new TelemetryBackdrop; },
               [](QWidget* view) {
                 backdropOf(view)->fill();
                 // No record has the text in this form: one body says "slow request" and the
                 // attribute key is "request.id", both in lower case. What the view finds depends
                 // on how the viewer treats the outer spaces and the capital.
                 backdropOf(view)->search()->setText(QStringLiteral(" Request "));
               },
               50ms);
  page.addView("details", [](QWidget*) { return new TelemetryBackdrop; },
               [](QWidget* view) {
                 backdropOf(view)->fill();
                 auto* viewer = backdropOf(view)->viewer();
                 // The fourth shown record is opened; the size check covers a fill() that gave up
                 // early.
                 if (viewer->records().shown().size() > 3) viewer->openDetails(viewer->records().shown()[3]);
               },
               300ms);
  page.addView("unreadable-and-ended", [](QWidget*) { return new TelemetryBackdrop(true, true); },
               [](QWidget* view) { backdropOf(view)->fill(); }, 50ms);
  page.addView("traces", [](QWidget*) { return new TraceBackdrop; },
               [](QWidget* view) { tracesOf(view)->fill(); }, 50ms);
  page.addView("traces-expanded", [](QWidget*) { return new TraceBackdrop; },
               [](QWidget* view) {
                 tracesOf(view)->fill();
                 // Parents come before their children. The failed query a1/fetch-5-q has no child
                 // spans but carries the error message, and b2 is left out so that one trace stays
                 // as it was.
                 for (const char* key : {"a1/root", "a1/auth", "a1/fetch-5", "a1/fetch-5-q", "c3/root"}) {
                   tracesOf(view)->expand(key);
                 }
               },
               50ms);
  page.addView("traces-search", [](QWidget*) { return new TraceBackdrop; },
               [](QWidget* view) {
                 tracesOf(view)->fill();
                 // The text occurs in one place, the user.id of a1/auth, so the root above it is
                 // there as an ancestor and not as a match. Both are expanded after the search is
                 // set.
                 tracesOf(view)->search()->setText(QStringLiteral("U-42"));
                 tracesOf(view)->expand("a1/root");
                 tracesOf(view)->expand("a1/auth");
               },
               50ms);
  page.addView("span-details", [](QWidget*) { return new TraceBackdrop; },
               [](QWidget* view) {
                 tracesOf(view)->fill();
                 auto* viewer = tracesOf(view)->viewer();
                 // The lookup gives a null pointer if the span never arrived, and then no details
                 // are opened.
                 if (const auto* index = viewer->collection().indexOf("a1/auth")) viewer->openDetails(*index);
               },
               300ms);
  page.addView("metrics", [](QWidget*) { return new MetricsBackdrop; },
               [](QWidget* view) { static_cast<MetricsBackdrop*>(view)->fill(); }, 50ms);
});

}  // namespace tandrel::gallery
