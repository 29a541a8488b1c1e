// The memory tools against an in-process room whose memory toolkit keeps
// its stores: the store list ready, empty and failed, a row's menu, the new
// store dialog; one store's viewer idle, busy, after a recall (on a fake
// clock, so it reads 1.23 s), after the default query (30 rows, row 0
// selected), with an error, the ingest and query dialogs and both sheets.
// Presses and keys go through the window, as a user's do.

#include "gallery_page.h"

#include "async/clock.h"
#include "async/event_loop.h"
#include "components/ui/dialog.h"
#include "components/ui/menu_button.h"
#include "components/ui/nearest_ancestor.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_memory_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/window_input.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/memory/views/memory_detail_viewer.h"
#include "tandrel_studio/rooms/memory/views/memory_viewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using studio::MemoryDetailViewer;
using studio::MemoryViewer;

// Handles events in rounds of about 10 ms until done() holds or the time is up. The condition is
// tested first, so one that already holds runs no events at all. Running out of time is not
// reported: the caller simply goes on, which is why callers look up a dialog or button again after
// waiting for it.
void pumpMemory(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The constructor returns once the client's start has finished or pumpMemory has given up after
// its 5 seconds, so a view built on this room normally finds the client connected.
struct MemoryGalleryRoom {
  MemoryGalleryRoom() {
    // Set before the client starts, so that its first connection is already greeted.
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    for (const char* name : {"customer-interviews", "incident-postmortems", "product-roadmap-2027",
                             "a-store-with-a-rather-long-name-for-the-row"}) {
      toolkit.putSeededStore(name);
    }
    // Kept under the path team, alpha, which is the path the "stores-team" view asks for.
    toolkit.store("standups", {"team", "alpha"});
    client = std::make_unique<RoomClient>(
        [this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    // The wait has to keep the event loop turning, since the room being connected to lives in this
    // same process.
    auto started = client->start();
    pumpMemory([&] { return started.isDone(); });
  }

  // The order of these members matters: host is built on server and toolkit on host. Destruction
  // runs the other way, so documents and client go before the peers they worked with.
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestMemoryToolkit toolkit{host};
  std::unique_ptr<RoomClient> client;
  studio::DocumentsController documents;
};

std::unique_ptr<MemoryGalleryRoom> gMemoryRoom;

// Builds the room on the first call and returns the same one from then on. Whatever a view leaves
// in the toolkit, such as a held call or a scripted answer, is therefore still there for the next
// view unless someone clears it.
MemoryGalleryRoom& memoryRoom() {
  if (!gMemoryRoom) {
    gMemoryRoom = std::make_unique<MemoryGalleryRoom>();
    // Runs while the QApplication is being destroyed. Left to static destruction, the room would
    // go only after the application object had gone.
    qAddPostRoutine([] {
      // The client goes first, while its server still exists, and the drain lets work queued by
      // its teardown run before the room itself is destroyed. The second drain does the same for
      // what the room's own teardown queued.
      gMemoryRoom->client.reset();
      async::drainMicrotasks();
      gMemoryRoom.reset();
      async::drainMicrotasks();
    });
  }
  return *gMemoryRoom;
}

// Returns a factory, so neither the room nor the scripted failure comes into being until the view
// is built. The path is captured by value because the factory outlives this call.
std::function<QWidget*(QWidget*)> storesOf(MemoryNamespace namespacePath, bool failing = false) {
  return [namespacePath, failing](QWidget*) -> QWidget* {
    auto& room = memoryRoom();
    // Must be in place before the viewer is made, as the answer belongs to the shared toolkit and
    // not to the one viewer. waitForStores takes it out again.
    if (failing) room.toolkit.answers["list"] = std::make_shared<ErrorContent>("memory service unavailable: connection refused");
    return new MemoryViewer(*room.client, room.documents, namespacePath);
  };
}

MemoryViewer& storesIn(QWidget* view) { return *static_cast<MemoryViewer*>(view); }

void waitForStores(QWidget* view) {
  pumpMemory([&] { return !storesIn(view).memoriesResource().isLoading(); });
  // Without this the failure scripted for one view would also meet the views after it. Erasing is
  // harmless when no answer was set.
  memoryRoom().toolkit.answers.erase("list");
}

// The room is looked up when the factory runs, not when the page is registered, so registering the
// page starts no server.
std::function<QWidget*(QWidget*)> storeViewer(std::string name = "notes") {
  return [name](QWidget*) -> QWidget* { return new MemoryDetailViewer(*memoryRoom().client, name, std::nullopt); };
}

MemoryDetailViewer& detailIn(QWidget* view) { return *static_cast<MemoryDetailViewer*>(view); }

// Returns at once when the viewer is not busy, and after 5 seconds even if it still is.
void waitIdle(QWidget* view) {
  pumpMemory([&] { return !detailIn(view).state().isBusy(); });
}

// Searches the whole window rather than the view, because menu entries and dialogs need not be
// children of the view. The text must match exactly and hidden buttons are passed over; null means
// that no such button is on show.
QPushButton* shownButton(QWidget* root, const QString& text) {
  for (auto* button : root->window()->findChildren<QPushButton*>()) {
    if (button->text() == text && button->isVisible()) return button;
  }
  return nullptr;
}

// With several dialogs open the last one found wins. Null means that none is open, which runQuery
// also uses as the sign that its dialog has closed.
studio::Dialog* shownDialog(QWidget* view) {
  studio::Dialog* found = nullptr;
  for (auto* dialog : studio::findDescendants<studio::Dialog>(view->window())) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

// Looks only inside the open dialog, so a button with the same text in the view behind it is not
// pressed. Without a dialog or a matching button nothing happens.
void pressInDialog(QWidget* view, const QString& text) {
  if (auto* dialog = shownDialog(view)) {
    for (auto* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() == text && button->isVisible()) {
        testing::click(button);
        return;
      }
    }
  }
}

// Only sends the question. The caller decides whether to wait for the answer with waitIdle or to
// catch the viewer while the call is held.
void askFor(QWidget* view, const QString& prompt) {
  auto* input = detailIn(view).askInput();
  testing::type(input, prompt);
  testing::pressKey(input, Qt::Key_Return);
}

void runQuery(QWidget* view, const QString& statement = {}) {
  waitIdle(view);
  testing::click(detailIn(view).queryButton());
  pumpMemory([&] { return shownDialog(view) != nullptr; });
  // A null statement keeps the text the dialog opens with. The test is isNull and not isEmpty, so
  // an empty but non-null string would still replace that text.
  if (!statement.isNull()) {
    if (auto* dialog = shownDialog(view)) {
      if (auto* edit = dialog->findChild<QPlainTextEdit*>("QueryStatement")) {
        // Selects the default statement first, so that typing replaces it instead of adding to it.
        testing::pressKey(edit, Qt::Key_A, Qt::ControlModifier);
        testing::type(edit, statement);
      }
    }
  }
  pressInDialog(view, QStringLiteral("Run"));
  // Both halves are needed: a closed dialog alone does not show that the query has finished, and
  // an idle viewer alone does not show that the dialog has gone.
  pumpMemory([&] { return shownDialog(view) == nullptr && !detailIn(view).state().isBusy(); });
}

}  // namespace

STUDIO_GALLERY_PAGE("memory", [](GalleryPage& page) {
  page.addView("stores", storesOf(std::nullopt), waitForStores, 100ms);
  page.addView("stores-team", storesOf(std::vector<std::string>{"team", "alpha"}), waitForStores, 100ms);
  page.addView("stores-empty", storesOf(std::vector<std::string>{"nothing", "here"}), waitForStores, 100ms);
  page.addView("stores-failed", storesOf(std::nullopt, true), waitForStores, 100ms);
  page.addView(
      "stores-row-menu", storesOf(std::nullopt),
      [](QWidget* view) {
        waitForStores(view);
        // The menu is null when the list has no such row, and the view is then shown without one.
        if (auto* menu = storesIn(view).rowMenuOf("notes")) testing::click(menu->trigger());
      },
      250ms);
  page.addView(
      "stores-new", storesOf(std::nullopt),
      [](QWidget* view) {
        waitForStores(view);
        testing::click(storesIn(view).newButton());
        // The dialog may open only after further events, so its line edit cannot be looked for
        // straight after the click.
        pumpMemory([&] { return shownDialog(view) != nullptr; });
        if (auto* dialog = shownDialog(view)) {
          if (auto* edit = dialog->findChild<QLineEdit*>()) testing::type(edit, "meeting-notes");
        }
      },
      250ms);
  page.addView("detail-idle", storeViewer(), waitIdle, 100ms);
  page.addView(
      "detail-busy", storeViewer(),
      [](QWidget* view) {
        waitIdle(view);
        // Holds the recall so that the viewer stays busy while it is shown. This view does not let
        // it go; "detail-recalled" does, at its start.
        memoryRoom().toolkit.hold("recall");
        askFor(view, "Who works on the Compiler?");
        // Waits for the call to reach the toolkit. waitIdle would be wrong here, as it would sit
        // out its full 5 seconds against a held call.
        pumpMemory([] { return memoryRoom().toolkit.waitingCalls() > 0; });
      },
      100ms);
  page.addView(
      "detail-recalled", storeViewer(),
      [](QWidget* view) {
        auto& toolkit = memoryRoom().toolkit;
        // Frees the recall that "detail-busy" leaves held, so the hold set below applies to this
        // view's own question.
        toolkit.release("recall");
        waitIdle(view);
        // Timed on a fake clock, so the status line reads the same every run.
        static async::FakeClock clock;  // lives on: timers made on it are never left dangling
        async::ScopedClock scoped{clock};
        toolkit.hold("recall");
        askFor(view, "Who works on the Compiler?");
        // The clock may move only once the call is under way. Advanced earlier, the 1230 ms could
        // pass before the viewer notes its starting time, and the recall would read as 0 s instead
        // of 1.23 s.
        pumpMemory([&] { return toolkit.waitingCalls() > 0; });
        clock.advance(1230ms);
        toolkit.release("recall");
        waitIdle(view);
      },
      100ms);
  page.addView("detail-query", storeViewer(), [](QWidget* view) { runQuery(view); }, 100ms);
  page.addView(
      "detail-error", storeViewer(),
      [](QWidget* view) {
        runQuery(view);
        // The second run types over the default statement, in a viewer that has already completed
        // a query.
        runQuery(view, QStringLiteral("MATCH (e:Entity) RETURN e.nickname"));
      },
      100ms);
  page.addView(
      "ingest-dialog", storeViewer(),
      [](QWidget* view) {
        waitIdle(view);
        testing::click(detailIn(view).ingestButton());
        pumpMemory([&] { return shownDialog(view) != nullptr; });
        if (auto* dialog = shownDialog(view)) {
          if (auto* text = dialog->findChild<QPlainTextEdit*>("IngestText")) {
            testing::type(text, "Ada Lovelace wrote the first program for the Analytical Engine.");
          }
        }
      },
      250ms);
  page.addView(
      "query-dialog", storeViewer(),
      [](QWidget* view) {
        waitIdle(view);
        testing::click(detailIn(view).queryButton());
        pumpMemory([&] { return shownDialog(view) != nullptr; });
      },
      250ms);
  page.addView(
      "ask-details", storeViewer(),
      [](QWidget* view) {
        waitIdle(view);
        askFor(view, "Compiler");
        // Lets the answer arrive before its details are opened.
        waitIdle(view);
        testing::click(detailIn(view).askDetailsButton());
        pumpMemory([&] { return shownDialog(view) != nullptr; });
      },
      350ms);
  page.addView(
      "memory-stats", storeViewer(),
      [](QWidget* view) {
        runQuery(view);
        auto* menu = detailIn(view).statsMenu();
        testing::click(menu->trigger());
        // The entry can be found only once the menu is on show, so the press on it waits for that.
        pumpMemory([&] { return shownButton(view, QStringLiteral("Memory Stats")) != nullptr; });
        if (auto* entry = shownButton(view, QStringLiteral("Memory Stats"))) testing::click(entry);
        pumpMemory([&] { return shownDialog(view) != nullptr; });
      },
      350ms);
});

}  // namespace tandrel::gallery
