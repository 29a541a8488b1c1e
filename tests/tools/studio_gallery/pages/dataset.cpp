// The dataset table view against an in-process test room server whose room
// serves the test dataset toolkit: a table still loading and settled (JSON
// highlighted, a binary column left out, the table's name at the right of
// the status bar), an image table, the cell menu, the image viewer, an SQL
// statement, an SQL result and the alert of a failed query; the in-memory
// table as a markdown document and a TSV preview set it up.

#include "gallery_page.h"

#include "arrow/type_syntax.h"
#include "async/event_loop.h"
#include "components/data_grid/dataset/cell_context_menu.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/data_grid/in_memory/in_memory_table.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "components/ui/badge.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_room_server.h"
#include "tandrel/client/room_client.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace data_grid;
using namespace std::chrono_literals;
using testing::TestRows;

// Returns on success and on timeout alike, so code that needs the result checks it again
// afterwards, as openCellMenu() and openImage() do with the grid.
void pumpUntil(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The fields made here are nullable, which the tables rely on: "note" is empty in most event rows,
// and one render has no thumbnail. The metadata carries a column's content type where the plain
// Arrow type says too little.
ArrowField field(const char* name, const char* type, ArrowMetadata metadata = {}) {
  return ArrowField(name, parseArrowDataType(type), true, std::move(metadata));
}

// The order is tied to the switch in eventRow(), which picks the payload by the same i % 4;
// reordering one without the other would pair a type with the wrong payload.
const char* const kTypes[] = {"message", "tool_call", "status", "usage"};

// Row `i` of the events table.
std::vector<ArrowValue> eventRow(std::int64_t i) {
  // A row depends on its number alone, so it is the same whenever it is generated. Row 21 is
  // evt-100021, a "tool_call" (21 % 4 = 1) dated 21 * 61 seconds after the first row, with score
  // 2.625 (21 / 8), 1 attempt, done, and the note "needs review" because 7 divides 21.
  const char* type = kTypes[i % 4];
  std::string payload;
  // The four payloads differ in shape so that the highlighting meets strings, numbers, a nested
  // object, true, null and a bare array. Row 26 takes case 2 and has progress 0.6, from 26 % 10.
  switch (i % 4) {
    case 0: payload = R"({"role": "user", "text": "summarise row )" + std::to_string(i) + R"(", "tokens": )" + std::to_string(40 + i % 17) + "}"; break;
    case 1: payload = R"({"tool": "search", "args": {"query": "q)" + std::to_string(i) + R"(", "limit": 10}, "ok": true})"; break;
    case 2: payload = R"({"state": "running", "progress": 0.)" + std::to_string(i % 10) + R"(, "eta": null})"; break;
    default: payload = R"([1, 2, 3, )" + std::to_string(i) + "]"; break;
  }
  // The nine values stand in the order of eventSchema()'s fields; they carry no names, so a swap
  // would put a value into the wrong column.
  return {"evt-" + std::to_string(100000 + i),
          type,
          ArrowTimestampValue(ArrowTimeUnit::millisecond, 1717243200000 + i * 61000, std::optional<std::string>("UTC")),
          payload,
          double(i % 97) / 8.0,
          std::int64_t(i % 5),
          i % 3 == 0,
          i % 7 == 0 ? ArrowValue(std::string("needs review")) : ArrowValue(),
          ArrowBuffer::copyOf(std::string_view("\x01\x02\x03"))};
}

// "payload" is plain text to Arrow, and its content type is what marks it as JSON. "raw" has no
// content type, unlike the "thumbnail" column of "renders", which is binary too but marked as PNG.
ArrowSchema eventSchema() {
  return ArrowSchema({field("id", "utf8"), field("type", "utf8"), field("created_at", "timestamp[ms, \"UTC\"]"),
                      field("payload", "utf8", {{"content-type", "application/json"}}), field("score", "float64"),
                      field("attempts", "int64"), field("done", "bool"), field("note", "utf8"),
                      field("raw", "binary")});
}

QByteArray thumbnail(int i) {
  // A new QImage of this size has undefined pixels; the gradient fill over the whole rectangle is
  // what gives each pixel a value.
  QImage image(QSize(320, 200), QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 320, 200);
  // The multipliers spread neighbouring images apart while the remainders keep the values in
  // range. Image 8 gets hue 16 (376 % 360) fading to hue 136, its circle at x = 156 and its box at
  // y = 84. The shapes stay inside the 320 by 200 picture for any non-negative number.
  gradient.setColorAt(0, QColor::fromHsv((i * 47) % 360, 160, 230));
  gradient.setColorAt(1, QColor::fromHsv((i * 47 + 120) % 360, 200, 120));
  painter.fillRect(image.rect(), gradient);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(255, 255, 255, 170));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(100 + (i * 37) % 120, 100), 46, 46);
  painter.setBrush(QColor(20, 20, 30, 150));
  painter.drawRoundedRect(QRectF(180, 40 + (i * 13) % 60, 100, 70), 12, 12);
  // Painting has to be finished before the image is read for encoding below.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// One room and one started client for the gallery's run; gone before the
// application object is.
struct GalleryRoom {
  GalleryRoom() {
    // The greeting and all tables are set up before the client starts at the end, so the first
    // view already finds a complete room.
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    toolkit.setBatchRows(64);
    toolkit.putGeneratedTable("events", eventSchema(), 5000, eventRow);
    toolkit.putGeneratedTable("events_live", eventSchema(), 5000, eventRow);
    // Three batches of the 64 rows set above make 192, the number of loaded rows that the
    // "streaming" view waits for. The batch size, this limit and that number belong together.
    // "events" has the same rows without the limit, for the views that need a finished table.
    toolkit.table("events_live")->searchChunkLimit = 3;
    TestRows images;
    for (int i = 0; i < 12; ++i) {
      images.push_back({"img-" + std::to_string(i + 1), "render " + std::to_string(i + 1),
                        ArrowBuffer::fromBytes(thumbnail(i)), std::int64_t(320 * 200)});
    }
    // Two different ways to have no picture: here the cell holds bytes that do not decode, while
    // the next row has no value at all. Both report 0 pixels, against 64000 for the real images.
    images.push_back({"img-13", "a damaged file", ArrowBuffer::copyOf(std::string_view("not a png")), std::int64_t(0)});
    images.push_back({"img-14", "not rendered yet", ArrowValue(), std::int64_t(0)});
    toolkit.putTable("renders",
                     ArrowSchema({field("id", "utf8"), field("caption", "utf8"),
                                  field("thumbnail", "binary", {{"content-type", "image/png"}}), field("pixels", "int64")}),
                     images);
    TestRows scratch;
    // Rows s0 to s2 are "old", and s3 and s4 are "new", so the "sql-statement" view's delete
    // matches three rows. No other view on this page reads "scratch", so the deletion disturbs
    // none of them.
    for (int i = 0; i < 5; ++i) scratch.push_back({"s" + std::to_string(i), i < 3 ? "old" : "new", std::int64_t(i)});
    toolkit.putTable("scratch", ArrowSchema({field("id", "utf8"), field("type", "utf8"), field("n", "int64")}), scratch);
    // The factory captures this object's address, so the room must not be moved; it is kept behind
    // a unique_ptr for the whole run.
    client = std::make_unique<RoomClient>([this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = client->start();
    pumpUntil([&] { return started.isDone(); });
  }

  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestDatasetToolkit toolkit{host};
  std::unique_ptr<RoomClient> client;
};

std::unique_ptr<GalleryRoom> gRoom;

// Views share this one client, so a change that one of them makes to a table is there for those
// opened later. At shutdown the client is destroyed while its server still exists, and the queue
// is drained after each step so that no continuation is left to run on a destroyed room.
RoomClient& room() {
  if (!gRoom) {
    gRoom = std::make_unique<GalleryRoom>();
    qAddPostRoutine([] {
      // The client's loops end as its futures are abandoned.
      gRoom->client.reset();
      async::drainMicrotasks();
      gRoom.reset();
      async::drainMicrotasks();
    });
  }
  return *gRoom->client;
}

// A source names either a table, as here, or an SQL query, as in sqlParams(); the pair of helpers
// keeps a view from setting both.
VuduriTableViewParams tableParams(const char* table) {
  VuduriTableViewParams params;
  params.source.room = &room();
  params.source.table = table;
  params.showStatusBar = true;
  params.onOpenFile = [](const QString&) {};
  return params;
}

VuduriTableViewParams sqlParams(const char* query) {
  VuduriTableViewParams params;
  params.source.room = &room();
  params.source.sqlQuery = query;
  params.showStatusBar = true;
  return params;
}

// The badge at the end of the status bar is added only when a name is given; the SQL views pass
// none, since they show no single table.
QWidget* tableView(VuduriTableViewParams params, const char* trailing = nullptr) {
  auto* view = new VuduriTableView(std::move(params));
  if (trailing) view->setStatusTrailing(new studio::Badge(QString::fromLatin1(trailing), "outline"));
  return view;
}

// Unchecked cast: it fits only widgets made by tableView(), and not the markdown and TSV views,
// which are scroll areas.
VuduriTableView& viewOf(QWidget* view) { return *static_cast<VuduriTableView*>(view); }

// Until the view shows its grid with every row in view read.
void waitForGrid(QWidget* view) {
  auto& v = viewOf(view);
  // Both halves are needed: the grid can exist while rows are still arriving. When no grid
  // appears, the wait runs to its five-second limit and the view is shown as it then is. The extra
  // pass afterwards handles events posted by the last change.
  pumpUntil([&] { return v.grid() && !v.loader().isStreaming(); });
  QApplication::processEvents();
}

// Qt wants two button values: the one that caused the event, and those held down after it. A press
// therefore passes the same button twice, and a release passes it with NoButton. The position is
// local to the target, and the global one is derived from it.
void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

void openCellMenu(QWidget* view) {
  waitForGrid(view);
  auto& v = viewOf(view);
  if (!v.grid()) return;
  auto& table = v.grid()->table();
  // The layout is brought up to date first, because the cell's rectangle is computed from it. The
  // rectangle is in viewport coordinates, so the events go to the viewport.
  table.ensureLayout();
  const QPointF at = table.cellRectInViewport({3, 4}).center() + QPointF(-40, 4);
  sendMouse(table.viewport(), QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
  sendMouse(table.viewport(), QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
}

void openImage(QWidget* view) {
  waitForGrid(view);
  auto& v = viewOf(view);
  if (!v.grid()) return;
  auto& table = v.grid()->table();
  table.ensureLayout();
  const QPointF at = table.cellRectInViewport({2, 1}).center();
  // Events sent directly bypass the window system's double-click detection, so the whole sequence
  // is spelled out: press, release, then a double-click event in place of the second press, and
  // its release.
  sendMouse(table.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  sendMouse(table.viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  sendMouse(table.viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  sendMouse(table.viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// The "2.3.1" row has two cells for three columns, so it also shows how a short row is filled up.
// The longest note is there to wrap, which gives the automatic row height something to do.
QList<QStringList> releaseRows() {
  return {{"2.4.0", "stable", "Faster reads of wide tables; the cell menu copies as tab-separated text."},
          {"2.3.2", "stable", "Fixes a crash when a live delete arrived while rows were still loading."},
          {"2.3.1", "retired"},
          {"2.3.0", "stable", "Image columns show their thumbnails at full row height, decoded at the cell's size "
                              "so that a large file never costs more memory than the cell needs."},
          {"2.2.0", "retired", "SQL results are read batch by batch and stop at a cap of rows held."}};
}

// A scrolling document around a table, as the markdown display places one.
QWidget* markdownTable(QWidget*) {
  auto* area = new QScrollArea;
  // Lets the page take the area's width, so that the label wraps instead of widening the page.
  area->setWidgetResizable(true);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 16, 24, 16);
  auto* before = new QLabel("Releases of the reader, newest first. Retired releases receive no fixes.");
  before->setWordWrap(true);
  column->addWidget(before);
  InMemoryTableOptions options;
  options.columns = {"version", "channel", "notes"};
  options.rows = releaseRows();
  options.height = 420;
  options.lockEnclosingScroll = true;
  options.autoSizeRows = true;
  column->addWidget(new InMemoryTable(options));
  column->addWidget(new QLabel("Older releases are listed in the archive."));
  column->addStretch();
  area->setWidget(page);
  return area;
}

// A tab-separated file as its preview shows it: the grid in a scrolling
// area with 12 around it, as tall as the area.
QWidget* tsvPreview(QWidget* window) {
  auto* area = new QScrollArea;
  area->setWidgetResizable(true);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(12, 12, 12, 12);
  InMemoryTableOptions options;
  options.columns = {"sku", "name", "warehouse", "count", "updated"};
  // Row 10 reads SKU-4110, part 1 (70 % 23), north, 370, 2024-06-11. The day stays between 1 and
  // 28 and is padded to two digits, so each date is valid. Rows 4, 13, 22 and 31 lose their last
  // cell.
  for (int i = 0; i < 40; ++i) {
    QStringList row{QString("SKU-%1").arg(4100 + i), QString("part %1").arg(i * 7 % 23), i % 3 ? "north" : "south",
                    QString::number(i * 37 % 500), QString("2024-06-%1").arg(1 + i % 28, 2, 10, QChar('0'))};
    if (i % 9 == 4) row.removeLast();  // a short line: its last cell stays empty
    options.rows.push_back(row);
  }
  // Takes off the 12 above and the 12 below: a window 600 high gives a grid of 576. A window lower
  // than 24 gives 0 instead of a negative height. The value is taken once, while the view is
  // built, and does not follow a later resize.
  options.height = std::max(0, window->height() - 24);
  options.autoSizeRows = true;
  column->addWidget(new InMemoryTable(options));
  column->addStretch();
  area->setWidget(page);
  return area;
}

}  // namespace

STUDIO_GALLERY_PAGE("dataset", [](GalleryPage& page) {
  // Waits for a number of rows and not for the end of the stream: waitForGrid() asks for a loader
  // that has stopped streaming, which is the very state this view must not reach.
  page.addView("streaming", [](QWidget*) { return tableView(tableParams("events_live"), "events_live"); },
               [](QWidget* view) { pumpUntil([&] { return viewOf(view).loader().loadedRows() >= 192; }); }, 200ms);
  page.addView("settled", [](QWidget*) { return tableView(tableParams("events"), "events"); }, waitForGrid, 100ms);
  page.addView("images", [](QWidget*) { return tableView(tableParams("renders"), "renders"); }, waitForGrid, 100ms);
  page.addView("cell-menu", [](QWidget*) { return tableView(tableParams("events"), "events"); }, openCellMenu, 150ms);
  page.addView("image-viewer", [](QWidget*) { return tableView(tableParams("renders"), "renders"); }, openImage, 150ms);
  page.addView("sql-rows", [](QWidget*) { return tableView(sqlParams("select id, type, payload, score from events")); },
               waitForGrid, 100ms);
  page.addView("sql-statement", [](QWidget*) { return tableView(sqlParams("delete from scratch where type = 'old'")); },
               waitForGrid, 100ms);
  page.addView("markdown-table", markdownTable, {}, 100ms);
  page.addView("tsv-preview", tsvPreview, {}, 100ms);
  // The room has no table of this name, so the query fails on the server and the view shows its
  // alert.
  page.addView("failed-query", [](QWidget*) { return tableView(sqlParams("select * from missing_table")); },
               waitForGrid, 100ms);
});

}  // namespace tandrel::gallery
