// The project home's dialogs and cards: the welcome card, the room dialogs,
// the delete and stop confirmations, the new-session dialog and the stored
// telemetry's record lists.

#include "gallery_page.h"

#include "components/ui/page_views.h"
#include "tandrel_studio/home/home_page.h"
#include "tandrel_studio/home/room_dialogs.h"
#include "tandrel_studio/home/room_sessions_list.h"
#include "tandrel_studio/home/session_stop.h"
#include "tandrel_studio/home/session_telemetry.h"
#include "tandrel_studio/home/session_telemetry_viewers.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace tandrel::studio;

// Nothing listens there: the gallery's dialogs never reach a server.
Tandrel galleryClient() { return Tandrel("http://127.0.0.1:9", "gallery-token"); }

// Builds the plain page that the room and session dialogs open over. The labels start without a
// parent and get one when the layout of view takes them in, so deleting the returned widget
// deletes them too.
QWidget* homeBackdrop(const QString& caption) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 24, 32, 24);
  auto* title = new QLabel(QStringLiteral("Acme Robotics"));
  title->setProperty("role", "heading");
  layout->addWidget(title);
  auto* text = new QLabel(caption);
  text->setProperty("role", "muted");
  layout->addWidget(text);
  // Takes up the free height, so the heading and the caption stay together at the top.
  layout->addStretch();
  return view;
}

// The edit and delete dialogs both get a room made here, a new one on each call, so neither view
// can change what the other shows.
Room galleryRoom() {
  Room room;
  room.id = "r1";
  room.name = "design-review";
  room.metadata = {{"topic", "Q3 roadmap"}};
  room.annotations.set("team", "platform");
  return room;
}

// Makes 60 rows with a time and one without, then converts them. Row 25, for example, gets day 1 +
// 25 / 20 = 2, minute 5 and lines[1], which gives 2026-03-02T10:05:00.005Z. Minutes restart every
// ten rows, so each time occurs twice and the rows are not in time order.
SessionLogLines galleryLogs() {
  std::vector<Json> rows;
  const char* lines[] = {"Agent started", "Connected to room design-review", "Tool call storage.list",
                         "Slow response from model", "Retrying request", "Request failed"};
  // Runs in parallel with lines: both are read at i % 6, so a text added to one array needs a
  // number in the other and a new divisor.
  const int severities[] = {9, 9, 5, 13, 13, 17};
  for (int i = 0; i < 60; ++i) {
    // i / 20 is at most 2 and i % 10 at most 9, so the fixed zeros in front still give two-digit
    // days and minutes. More than 180 rows would break the day.
    rows.push_back({{"created_at", "2026-03-0" + std::to_string(1 + i / 20) + "T10:0" + std::to_string(i % 10) + ":00.00" +
                                       std::to_string(i % 10) + "Z"},
                    {"data", {{"log", lines[i % 6]}, {"severity_number", severities[i % 6]}, {"scope_name", "agent"}}}});
  }
  rows.push_back({{"data", {{"log", "a row without a time"}}}});
  return convertSessionLogLines(rows);
}

STUDIO_GALLERY_PAGE("home", [](GalleryPage& page) {
  page.addView("welcome", [](QWidget*) { return welcomeCard(galleryClient(), [](const QString&) {}); });
  page.addView(
      "new-room", [](QWidget*) { return homeBackdrop(QStringLiteral("The new-room dialog over the room list.")); },
      [](QWidget* view) { showNewRoomDialog(view, galleryClient(), "p1").ignore(); });
  page.addView(
      "edit-room", [](QWidget*) { return homeBackdrop(QStringLiteral("Editing a room's metadata.")); },
      [](QWidget* view) { showEditRoomDialog(view, galleryClient(), "p1", galleryRoom()).ignore(); });
  page.addView(
      "delete-room", [](QWidget*) { return homeBackdrop(QStringLiteral("Deleting a room asks first.")); },
      [](QWidget* view) { showDeleteRoomDialog(view, galleryClient(), "p1", galleryRoom()).ignore(); });
  page.addView(
      "new-session", [](QWidget*) { return homeBackdrop(QStringLiteral("A new session enters the named room.")); },
      [](QWidget* view) { showNewSessionDialog(view, "p1").ignore(); });
  page.addView(
      "stop-session", [](QWidget*) { return homeBackdrop(QStringLiteral("Stopping a live session asks first.")); },
      [](QWidget* view) { confirmSessionStop(view, "design-review").ignore(); });
  page.addView("session-logs", [](QWidget*) {
    // Comes before NeighbourViews::build, which asks for the viewer by its name.
    addSessionTelemetryViewers();
    auto logs = galleryLogs();
    NeighbourViewArguments arguments({{"search", ""}, {"level", "All levels"}});
    arguments.lend<devtools::LiveLogRecords>("records", &logs.records);
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(NeighbourViews::build("LiveLogViewer", arguments), 1);
    // The words are fixed in the singular, so they read right only while skipped is 1.
    auto* skipped = new QLabel(QString::number(logs.skipped) + " stored row could not be shown");
    skipped->setProperty("role", "muted");
    layout->addWidget(skipped);
    return view;
  });
});

}  // namespace
}  // namespace tandrel::gallery
