// The datasets viewer against an in-process room whose dataset toolkit holds
// the loopback platform's namespaces: the list loading, ready, empty and
// failed; a row's menu open; the drop confirmation; "Switch Namespace" with
// a namespace typed; the rename dialog with its error; the statistics; the
// optimisation dialog with an input error; and the optimisation's toasts.
// Then a table tab: its rows, a running query with "Cancel", a refused
// query, a failed schema read, the historical view of v2 with "Latest", the
// menu in both modes, the versions sheet and its restore confirmation, and
// the branches sheet with its create dialog.
// Presses and keys go through the window, as a user's do.

#include "gallery_page.h"

#include "arrow/type_syntax.h"
#include "async/event_loop.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/nearest_ancestor.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/window_input.h"
#include "tandrel/client/room_client.h"
#include "components/code_editor/code_editor.h"
#include "tandrel_studio/rooms/datasets/views/datasets_branches_sheet.h"
#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"
#include "tandrel_studio/rooms/datasets/views/table_sheet_entries.h"
#include "tandrel_studio/rooms/datasets/views/table_versions_sheet.h"
#include "tandrel_studio/rooms/datasets/views/table_viewer.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tools/loopback_platform/room_fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <Qsci/qsciscintilla.h>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using studio::DatasetsViewer;
using studio::TableViewer;

// Besides waiting for a condition, this serves as a plain delay when the condition is constantly
// false, as in "optimize-toasts". A timeout is not reported, so the helpers below test for null
// before they use what they waited for.
void pumpDatasets(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The room's tables, but a namespace "slow" never answers and "broken" fails.
struct DatasetsGalleryRoom {
  DatasetsGalleryRoom() {
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    // Done before any view is built, because the versions and branches sheets are opened through
    // these entries.
    studio::registerDatasetsSheetEntries();
    loopback::seedDatasetNamespaces(toolkit);
    // Three versions of orders: two appends after the first.
    const ArrowSchema orders = toolkit.table("orders")->schema;
    // The rows added are customer-4 with 50.0 and customer-5 with 62.5, in two separate calls
    // because each append makes a version of its own. Version 2, which the historical views open,
    // is thus neither the first nor the newest.
    for (int i = 4; i <= 5; ++i) {
      toolkit.insertRows("orders", {{ArrowValue(std::int64_t(i)), ArrowValue("customer-" + std::to_string(i)),
                                     ArrowValue(i * 12.5)}});
    }
    const ArrowSchema schema({ArrowField("id", parseArrowDataType("int64"))});
    // Tables without rows that fill the list. "line_items" is the one that "optimize-toasts"
    // drops, and the last name is long to show how a row copes with its width.
    for (const char* name : {"customers", "invoices", "line_items", "shipments_2024_archive_with_a_long_name"}) {
      toolkit.putTable(name, schema, {});
    }
    // Listing goes through this handler so that single namespaces can misbehave, while the other
    // answers still come from the toolkit's real tables. The handler captures this object, which
    // stays in place behind its unique_ptr.
    host.addTool(
        "dataset", "list_tables",
        testing::HostedTool{[this](testing::HostedToolCall& call) -> std::optional<ContentPtr> {
          const Json arguments = call.arguments().value("json", Json::object());
          std::vector<std::string> segments;
          // A namespace that is absent or not an array leaves the segments empty, which stands for
          // the root. The two special cases match the whole path, so {"slow", "x"} would be
          // answered normally.
          const Json ns = arguments.value("namespace", Json());
          if (ns.is_array()) segments = ns.get<std::vector<std::string>>();
          // Returning no content leaves the call unanswered, and the "loading" view depends on
          // that to stay as it is.
          if (segments == std::vector<std::string>{"slow"}) return std::nullopt;
          if (segments == std::vector<std::string>{"broken"}) {
            return std::make_shared<ErrorContent>("dataset service unavailable: connection refused");
          }
          const Json branch = arguments.value("branch", Json());
          // A request without a branch name is answered for "main".
          return std::make_shared<JsonContent>(
              Json{{"tables", toolkit.tableNames(segments, branch.is_string() ? branch.get<std::string>() : "main")}});
        }});
    client = std::make_unique<RoomClient>(
        [this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = client->start();
    pumpDatasets([&] { return started.isDone(); });
  }

  // Declared in order of dependence: host on server, toolkit on host. Destruction runs in reverse,
  // so the server outlives the client that connects to it.
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestDatasetToolkit toolkit{host};
  std::unique_ptr<RoomClient> client;
  // Shared by the views of this page, as each viewer takes a reference to it; like the client, it
  // has to outlive them.
  studio::DocumentsController documents;
};

std::unique_ptr<DatasetsGalleryRoom> gDatasetsRoom;

DatasetsGalleryRoom& datasetsRoom() {
  if (!gDatasetsRoom) {
    gDatasetsRoom = std::make_unique<DatasetsGalleryRoom>();
    // The client goes first, while its server still exists, and the queue is drained before the
    // room follows; the second drain runs what the room's own end has queued.
    qAddPostRoutine([] {
      gDatasetsRoom->client.reset();
      async::drainMicrotasks();
      gDatasetsRoom.reset();
      async::drainMicrotasks();
    });
  }
  return *gDatasetsRoom;
}

// The room is fetched when the view is built and not when the page is registered, so listing the
// views starts no server. No namespace (nullopt) means the root.
std::function<QWidget*(QWidget*)> viewerOf(DatasetNamespace namespacePath) {
  return [namespacePath](QWidget*) -> QWidget* {
    auto& room = datasetsRoom();
    return new DatasetsViewer(*room.client, room.documents, namespacePath);
  };
}

DatasetsViewer& viewerIn(QWidget* view) { return *static_cast<DatasetsViewer*>(view); }

void waitForList(QWidget* view) {
  // Waits for "not loading" and not for success, so it also ends for the namespace that fails.
  pumpDatasets([&] { return !viewerIn(view).tablesResource().isLoading(); });
}

// Searches the whole window, since menus and dialogs need not be children of the view. Hidden
// buttons with the same text are passed over, and null doubles as "not there yet" in the waits.
QPushButton* shownButton(QWidget* root, const QString& text) {
  for (auto* button : root->window()->findChildren<QPushButton*>()) {
    if (button->text() == text && button->isVisible()) return button;
  }
  return nullptr;
}

studio::Dialog* shownDialog(QWidget* view) {
  studio::Dialog* found = nullptr;
  for (auto* dialog : studio::findDescendants<studio::Dialog>(view->window())) {
    // The loop does not stop at the first hit: with a sheet and a confirmation open together, the
    // later one in search order is returned. Code that needs a particular dialog has to check
    // which one it got.
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

// Opens a table's row menu, presses the entry and waits up to two seconds for the dialog it leads
// to. When the list has no such table it returns without opening anything, so callers must expect
// that there is no dialog.
void choose(QWidget* view, const std::string& table, const QString& entry) {
  waitForList(view);
  auto* menu = viewerIn(view).rowMenuOf(table);
  if (!menu) return;
  testing::click(menu->trigger());
  pumpDatasets([&] { return shownButton(view, entry) != nullptr; });
  if (!entry.isEmpty()) {
    if (auto* button = shownButton(view, entry)) testing::click(button);
  }
  pumpDatasets([&] { return shownDialog(view) != nullptr; }, 2000);
}

// Each step may come to nothing: no open dialog, no form in it, no field of that id, or a field
// that is not a text field. All of these give null, which lets the waits call this repeatedly
// while the dialog is being built.
QLineEdit* dialogField(QWidget* view, const QString& id) {
  auto* dialog = shownDialog(view);
  auto* form = dialog ? studio::findDescendant<studio::Form>(dialog) : nullptr;
  auto* field = form ? dynamic_cast<studio::TextFormField*>(form->field(id)) : nullptr;
  return field ? field->lineEdit() : nullptr;
}

// The search stays inside the dialog because the page behind it may show a button with the same
// text.
void pressInDialog(QWidget* view, const QString& text) {
  if (auto* dialog = shownDialog(view)) {
    for (auto* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() == text && button->isVisible()) testing::click(button);
    }
  }
}

std::function<QWidget*(QWidget*)> tableOf(std::string table, std::optional<std::int64_t> version = std::nullopt) {
  return [table, version](QWidget*) -> QWidget* {
    auto& room = datasetsRoom();
    // A read held by the running-query view is let go for every other one.
    room.toolkit.releaseReads();
    studio::TableViewerParams params;
    params.table = table;
    params.initialVersion = version;
    return new TableViewer(*room.client, room.documents, std::move(params));
  };
}

TableViewer& tableIn(QWidget* view) { return *static_cast<TableViewer*>(view); }

// All three conditions are needed: a status can be there before the row count is known, and the
// count before the last rows have arrived.
void waitForRows(QWidget* view) {
  pumpDatasets([&] {
    const auto& status = tableIn(view).lastStatus();
    return status && status->totalRows && !status->isLoading && !status->isStreaming;
  });
}

// The editor already holds text, so it is selected and deleted first; otherwise the query would be
// inserted into it. The click comes before the keys to give the editor the focus.
void typeQuery(QWidget* view, const QString& text) {
  auto* control = tableIn(view).editor()->control();
  testing::click(control->viewport());
  testing::pressKey(control, Qt::Key_A, Qt::ControlModifier);
  testing::pressKey(control, Qt::Key_Delete);
  testing::type(control, text);
}

void openTableMenu(QWidget* view) {
  waitForRows(view);
  testing::click(tableIn(view).menuButton()->trigger());
  // The "Stats..." entry serves as the sign that the menu is open. It is looked for in the current
  // and in the historical mode, since both menu views come through here.
  pumpDatasets([&] { return shownButton(view, QStringLiteral("Stats...")) != nullptr; });
}

void openVersions(QWidget* view) {
  openTableMenu(view);
  if (auto* entry = shownButton(view, QStringLiteral("Versions..."))) testing::click(entry);
  pumpDatasets([&] {
    auto* sheet = shownDialog(view);
    auto* versions = sheet ? studio::findDescendant<studio::TableVersions>(sheet) : nullptr;
    // The sheet opens before its list is read, so the wait is for the row of version 1 and not for
    // the sheet alone. openBranches() does the same with the entry "dev".
    return versions && versions->rowMenuOf(1) != nullptr;
  });
}

void openBranches(QWidget* view) {
  waitForList(view);
  if (auto* button = shownButton(view, QStringLiteral("Branches"))) testing::click(button);
  pumpDatasets([&] {
    auto* sheet = shownDialog(view);
    auto* branches = sheet ? studio::findDescendant<studio::DatasetsBranchesSheet>(sheet) : nullptr;
    return branches && branches->entryOf("dev") != nullptr;
  });
}

}  // namespace

STUDIO_GALLERY_PAGE("datasets", [](GalleryPage& page) {
  // No step follows the building: this list never finishes loading, so waiting for it would just
  // use up the full five seconds.
  page.addView("loading", viewerOf(std::vector<std::string>{"slow"}), {}, 100ms);
  page.addView("ready", viewerOf(std::nullopt), waitForList, 100ms);
  page.addView("empty", viewerOf(std::vector<std::string>{"nothing", "here"}), waitForList, 100ms);
  page.addView("failed", viewerOf(std::vector<std::string>{"broken"}), waitForList, 100ms);
  page.addView("sales-eu", viewerOf(std::vector<std::string>{"sales", "eu"}), waitForList, 100ms);
  page.addView(
      "row-menu", viewerOf(std::nullopt),
      [](QWidget* view) {
        waitForList(view);
        if (auto* menu = viewerIn(view).rowMenuOf("orders")) testing::click(menu->trigger());
      },
      250ms);
  // Stops at the question and does not confirm it, so the table is still there for the other
  // views.
  page.addView(
      "drop-confirmation", viewerOf(std::nullopt),
      [](QWidget* view) { choose(view, "orders.v3", QStringLiteral("Drop Table")); }, 250ms);
  page.addView(
      "switch-namespace", viewerOf(std::nullopt),
      [](QWidget* view) {
        waitForList(view);
        testing::click(viewerIn(view).changeButton());
        // The dialog is built in response to the click, so its field has to be waited for before
        // anything is typed into it.
        pumpDatasets([&] { return dialogField(view, QStringLiteral("namespace")) != nullptr; });
        if (auto* field = dialogField(view, QStringLiteral("namespace"))) testing::type(field, "sales/eu");
      },
      250ms);
  page.addView(
      "rename-error", viewerOf(std::nullopt),
      [](QWidget* view) {
        choose(view, "my table%", QStringLiteral("Rename..."));
        if (auto* field = dialogField(view, QStringLiteral("name"))) {
          // The field opens with the present name; selecting all and deleting leaves it empty, and
          // pressing "Rename" then brings up the error.
          testing::pressKey(field, Qt::Key_A, Qt::ControlModifier);
          testing::pressKey(field, Qt::Key_Backspace);
        }
        pressInDialog(view, QStringLiteral("Rename"));
      },
      250ms);
  page.addView(
      "stats", viewerOf(std::nullopt), [](QWidget* view) { choose(view, "orders", QStringLiteral("Stats...")); },
      250ms);
  page.addView(
      "optimize-error", viewerOf(std::nullopt),
      [](QWidget* view) {
        choose(view, "orders", QStringLiteral("Optimize..."));
        // A word where a number is expected: the dialog refuses it and stays open with its error.
        if (auto* field = dialogField(view, QStringLiteral("num_threads"))) testing::type(field, "four");
        pressInDialog(view, QStringLiteral("Optimize"));
      },
      250ms);
  page.addView(
      "optimize-toasts", viewerOf(std::nullopt),
      [](QWidget* view) {
        // A table gone behind the list's back fails; "orders" starts and finishes.
        auto& room = datasetsRoom();
        // Drops the table through the client and not through the viewer. The room is shared, so
        // the table stays gone for the rest of the run.
        auto dropped = room.client->datasets().dropTable("line_items");
        pumpDatasets([&] { return dropped.isDone(); });
        dropped.ignore();
        choose(view, "line_items", QStringLiteral("Optimize..."));
        pressInDialog(view, QStringLiteral("Optimize"));
        // The first dialog has to be closed before the second table is chosen; otherwise choose()
        // could take the old dialog for the new one and the next press would land there.
        pumpDatasets([&] { return shownDialog(view) == nullptr; });
        choose(view, "orders", QStringLiteral("Optimize..."));
        pressInDialog(view, QStringLiteral("Optimize"));
        // The condition never holds, so this is a fixed half second for the toasts to appear.
        pumpDatasets([] { return false; }, 500);
      },
      250ms);
  page.addView("table-rows", tableOf("orders"), waitForRows, 100ms);
  page.addView(
      "table-running", tableOf("orders"),
      [](QWidget* view) {
        waitForRows(view);
        // Held only after the table's own rows have arrived; held any earlier, the first read
        // would hang and waitForRows() would run out. The query typed next then stays unanswered,
        // and its button keeps showing "Cancel". tableOf() lets the reads go again.
        datasetsRoom().toolkit.holdReadsAfter(0);
        typeQuery(view, "SELECT id, customer FROM orders WHERE id = 2 LIMIT 5");
        testing::click(tableIn(view).executeButton());
        pumpDatasets([&] { return tableIn(view).executeButton()->text() == "Cancel"; });
      },
      250ms);
  page.addView(
      "table-refused-query", tableOf("orders"),
      [](QWidget* view) {
        waitForRows(view);
        typeQuery(view, "SELECT total_price FROM orders");
        testing::click(tableIn(view).executeButton());
        pumpDatasets([&] { return tableIn(view).executeButton()->text() == "Execute" && tableIn(view).lastStatus(); });
      },
      250ms);
  // Waits for the schema read to fail, because rows that would end waitForRows() cannot come from
  // a table that does not exist.
  page.addView(
      "table-schema-failed", tableOf("missing_table"),
      [](QWidget* view) { pumpDatasets([&] { return tableIn(view).schemaResource().hasFailed(); }); }, 100ms);
  page.addView("table-historical", tableOf("orders", 2), waitForRows, 100ms);
  page.addView("table-menu", tableOf("orders"), openTableMenu, 250ms);
  page.addView("table-menu-historical", tableOf("orders", 2), openTableMenu, 250ms);
  page.addView("versions-sheet", tableOf("orders", 2), openVersions, 400ms);
  page.addView(
      "restore-confirmation", tableOf("orders"),
      [](QWidget* view) {
        openVersions(view);
        auto* versions = studio::findDescendant<studio::TableVersions>(shownDialog(view));
        if (!versions) return;
        // Restores from version 1 while the newest version is open. The view ends at the
        // confirmation, so nothing is restored and "orders" keeps its three versions.
        testing::click(versions->rowMenuOf(1)->trigger());
        pumpDatasets([&] { return shownButton(view, QStringLiteral("Restore")) != nullptr; });
        if (auto* restore = shownButton(view, QStringLiteral("Restore"))) testing::click(restore);
        // The versions sheet is itself an open dialog, so "some dialog is open" would hold at
        // once; the object name tells the confirmation from the sheet.
        pumpDatasets([&] { return shownDialog(view) && shownDialog(view)->objectName() == "RestoreTableConfirmation"; });
      },
      250ms);
  page.addView("branches-sheet", viewerOf(std::nullopt), openBranches, 400ms);
  page.addView(
      "create-branch", viewerOf(std::nullopt),
      [](QWidget* view) {
        openBranches(view);
        auto* branches = studio::findDescendant<studio::DatasetsBranchesSheet>(shownDialog(view));
        if (!branches) return;
        testing::click(branches->createButton());
        pumpDatasets([&] { return dialogField(view, QStringLiteral("branch")) != nullptr; });
        // The name is typed but not submitted, so the shared room gets no new branch and
        // "branches-sheet" looks the same whichever view is shown first.
        if (auto* field = dialogField(view, QStringLiteral("branch"))) testing::type(field, "feature-pricing");
      },
      250ms);
});

}  // namespace tandrel::gallery
