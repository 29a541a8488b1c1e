// Tables in and out of room storage, against an in-process room whose
// dataset toolkit imports from and exports to its storage toolkit: the
// import dialog for a new table and for a given one (the merge row), after
// an upload that landed beside a stored file, busy, and with an error; the
// export dialog at its start, after switching to CSV, and its overwrite
// question; the indexes sheet with three indexes, historical, and the create
// dialog for BTREE, IVF_PQ and FTS. Presses and keys go through the window.

#include "gallery_page.h"

#include "arrow/type_syntax.h"
#include "async/event_loop.h"
#include "components/storage/file_browser.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/searchable_select.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/window_input.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/rooms/datasets/views/table_indexes_sheet.h"
#include "tandrel_studio/rooms/datasets/views/table_storage_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using studio::DatasetExportDialog;
using studio::DatasetImportDialog;
using studio::FileBrowser;

// Opens storage and index dialogs over one shared room and drives them with real clicks and keys.
// transferRoom() builds the room on first use, and the open functions show a dialog and wait until
// its list is loaded. Views then press rows, options and buttons through the helpers.
// pumpTransfer() runs the event loop until a condition holds or the time is up and does not say
// which, so callers check the result again. As the room lives until the application ends, a file
// uploaded by one view is still there for later ones.
void pumpTransfer(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Storage with importable files (and one that is not), the table orders
// with three indexes, and an import of "slow" that is never answered.
struct TransferRoom {
  TransferRoom() {
    // Set before the client starts at the end of this constructor, so its connection is greeted.
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    const ArrowSchema orders({ArrowField("id", parseArrowDataType("int64"), false),
                              ArrowField("customer", parseArrowDataType("utf8")),
                              ArrowField("total", parseArrowDataType("float64")),
                              ArrowField("embedding", parseArrowDataType("fixed_size_list[8]<float32>"))});
    testing::TestRows rows;
    // Totals are 12.5, 25 and 37.5. The embedding is left empty, since the views need the column's
    // type and not its values.
    for (int i = 1; i <= 3; ++i) {
      rows.push_back({ArrowValue(std::int64_t(i)), ArrowValue("customer-" + std::to_string(i)), ArrowValue(i * 12.5),
                      ArrowValue()});
    }
    datasets.putTable("orders", orders, rows);
    // Each entry in fields is a column's position in the schema: id is 0, customer 1, embedding 3.
    // The entries also differ in their statistics: the first has row count and size, the second
    // just the row count, the third neither. The long name tests how the sheet fits it.
    datasets.table("orders")->indexes = {
        Json{{"name", "orders_id_idx"}, {"columns", {"id"}}, {"type", "BTREE"}, {"fields", {0}},
             {"num_rows_indexed", 3}, {"total_size_bytes", 4096}},
        Json{{"name", "customer_search_with_a_rather_long_name"}, {"columns", {"customer"}}, {"type", "INVERTED"},
             {"fields", {1}}, {"num_rows_indexed", 3}},
        Json{{"name", "embedding_ivf_pq"}, {"columns", {"embedding"}}, {"type", "IVF_PQ"}, {"fields", {3}}},
    };
    datasets.useStorage(storage.files);
    // Folders exist just as prefixes of the keys, so "imports" appears because files are stored
    // under it. This name has a second dot, which matters to code that splits off the extension.
    storage.files["imports/sales.2024.csv"] = {"id,region,amount\n1,north,10.5\n2,south,7\n", "text/csv"};
    // Has the same name as the file galleryPicker() returns, so an upload into this folder
    // collides with it.
    storage.files["imports/report.csv"] = {"id,label\n7,stored\n", "text/csv"};
    storage.files["imports/readings.tsv"] = {"sensor\treading\ns-1\t20.5\n", "text/tab-separated-values"};
    storage.files["imports/notes.txt"] = {"not a table", "text/plain"};
    // Holds nothing but the leading marker of a Parquet file, which is enough for a listing but
    // not for reading.
    storage.files["imports/archive/2023.parquet"] = {"PAR1", "application/octet-stream"};
    // Bears the name of the table in the top folder, which makes a CSV export of "orders" there
    // ask about overwriting.
    storage.files["orders.csv"] = {"id,customer,total\n", "text/csv"};
    storage.files["exports/readme.md"] = {"# exports", "text/markdown"};
    // Added after the dataset toolkit so that this handler answers import requests. No import
    // succeeds with it: "slow" gets no reply, and another name such as "sales" gets "table already
    // exists: sales".
    host.addTool("dataset", "import_storage", testing::HostedTool{[this](testing::HostedToolCall& call) -> std::optional<ContentPtr> {
                   const Json arguments = call.arguments().value("json", Json::object());
                   if (arguments.value("table", std::string()) == "slow") return std::nullopt;
                   return std::make_shared<ErrorContent>("table already exists: " + arguments.value("table", std::string()));
                 }});
    // Created after the tools are in place, so that the client meets a complete room.
    client = std::make_unique<RoomClient>(
        [this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = client->start();
    pumpTransfer([&] { return started.isDone(); });
  }

  // The host needs the server, and the toolkits need the host, so this order must stay. Members
  // are destroyed from the bottom up.
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestDatasetToolkit datasets{host};
  testing::TestStorageToolkit storage{host};
  // A pointer lets the client be built late and released before the rest of the room.
  std::unique_ptr<RoomClient> client;
  QTemporaryDir local;
};

std::unique_ptr<TransferRoom> gTransferRoom;

TransferRoom& transferRoom() {
  if (!gTransferRoom) {
    gTransferRoom = std::make_unique<TransferRoom>();
    // Qt runs post routines while the application object is being destroyed, so the room goes then
    // and not during static destruction, when Qt objects can no longer rely on an application.
    qAddPostRoutine([] {
      // The client is released first and pending microtasks are run while the server and toolkits
      // still exist. The second drain takes care of what the room's own destruction queued.
      gTransferRoom->client.reset();
      async::drainMicrotasks();
      gTransferRoom.reset();
      async::drainMicrotasks();
    });
  }
  return *gTransferRoom;
}

// The room page's place for a tab: the dialogs and sheets open over it.
QWidget* transferBackdrop(QWidget*) {
  auto* backdrop = new QWidget;
  auto* column = new QVBoxLayout(backdrop);
  auto* label = new QLabel(QStringLiteral("orders"));
  label->setAlignment(Qt::AlignCenter);
  column->addWidget(label);
  return backdrop;
}

// Gives the last open dialog in search order, which is how a dialog opened over a sheet is found.
// Null means none is open.
studio::Dialog* transferDialog(QWidget* view) {
  studio::Dialog* found = nullptr;
  for (auto* dialog : studio::findDescendants<studio::Dialog>(view->window())) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

template <class Body>
Body* transferBody(QWidget* view) {
  Body* body = nullptr;
  // The condition stores the body as it searches, so the pointer is filled when the wait succeeds
  // and stays null when the time runs out.
  pumpTransfer([&] {
    auto* dialog = transferDialog(view);
    body = dialog ? studio::findDescendant<Body>(dialog) : nullptr;
    return body != nullptr;
  });
  return body;
}

void pressTransferRow(FileBrowser* browser, const std::string& folder, const std::string& name) {
  // Checking state, folder and row together keeps the click off the previous folder's list. After
  // a press on "imports", the row "sales.2024.csv" is awaited in "imports", not in the top folder.
  pumpTransfer([&] {
    return browser->state() == FileBrowser::State::listed && browser->currentPath() == folder && browser->rowOf(name);
  });
  auto* row = browser->rowOf(name);
  if (!row) return;
  // Lets a pending layout finish, so that the rectangle read next is where the row really is.
  QApplication::processEvents();
  // visualItemRect() is in viewport coordinates, so the click has to go to the viewport and not to
  // the list itself.
  testing::click(browser->list()->viewport(), Qt::LeftButton, {}, browser->list()->visualItemRect(row).center());
}

void chooseTransferOption(studio::SearchableSelect* select, const QString& label) {
  testing::click(select->button());
  pumpTransfer([&] { return select->popoverController().isOpen() && select->list()->isVisible(); });
  const auto items = select->list()->findItems(label, Qt::MatchExactly);
  // Anything but one exact match ends the step, leaving the popover open and the choice unchanged.
  if (items.size() != 1) return;
  // A long list shows the option once scrolled to, as a user scrolls.
  select->list()->scrollToItem(items[0]);
  QApplication::processEvents();
  testing::click(select->list()->viewport(), Qt::LeftButton, {}, select->list()->visualItemRect(items[0]).center());
  // An open popover would take the next click, so the helper returns after it has closed or the
  // time is up.
  pumpTransfer([&] { return !select->popoverController().isOpen(); });
}

// Takes the place of the system's file dialog. Both arguments are ignored, and the future is
// already complete, so no window opens and the upload starts without a user.
studio::PickImportFile galleryPicker() {
  return [](const QString&, const std::vector<std::string>&) {
    auto& room = transferRoom();
    const QString path = room.local.path() + "/report.csv";
    QFile file(path);
    // The contents differ from the stored report.csv, with 9,picked here and 7,stored there, so
    // the two files can be told apart.
    if (file.open(QIODevice::WriteOnly)) file.write("id,label\n9,picked\n");
    return async::Future<std::optional<studio::PickedLocalFile>>::value(
        studio::PickedLocalFile{QStringLiteral("report.csv"), path, 0});
  };
}

// No table name means the dialog creates a new table; a name makes it import into that one.
// Returns null if the dialog did not appear. The second wait is needed because the browser loads
// its list after the dialog is up.
DatasetImportDialog* openImport(QWidget* view, std::optional<std::string> table) {
  auto& room = transferRoom();
  studio::showDatasetImportDialog(view, *room.client, std::move(table), {}, galleryPicker()).ignore();
  auto* body = transferBody<DatasetImportDialog>(view);
  if (body) pumpTransfer([&] { return body->browser()->state() == FileBrowser::State::listed; });
  return body;
}

DatasetExportDialog* openExport(QWidget* view) {
  auto& room = transferRoom();
  studio::showDatasetExportDialog(view, *room.client, "orders", {}).ignore();
  auto* body = transferBody<DatasetExportDialog>(view);
  if (body) pumpTransfer([&] { return body->browser()->state() == FileBrowser::State::listed; });
  return body;
}

// Without a version the sheet shows the current table, with one it shows that older state. The
// version goes into the last of the three slots.
studio::TableIndexes* openIndexes(QWidget* view, std::optional<std::int64_t> version = std::nullopt) {
  auto& room = transferRoom();
  studio::showTableIndexesSheet(view, *room.client, "orders", {std::nullopt, std::nullopt, version},
                                room.datasets.table("orders")->schema)
      .ignore();
  auto* sheet = transferBody<studio::TableIndexes>(view);
  // The index is known to be in the room, so the presence of its row menu means the list has
  // arrived.
  if (sheet) pumpTransfer([&] { return sheet->rowMenuOf("orders_id_idx") != nullptr; });
  return sheet;
}

void openCreate(QWidget* view, const QString& type) {
  auto* sheet = openIndexes(view);
  if (!sheet) return;
  testing::click(sheet->addButton());
  // The sheet is itself an open dialog, so waiting for some dialog would end at once. The object
  // name makes sure the new one is on top.
  pumpTransfer([&] { return transferDialog(view) && transferDialog(view)->objectName() == "CreateIndexDialog"; });
  auto* form = studio::findDescendant<studio::Form>(transferDialog(view));
  if (!form) return;
  auto* types = dynamic_cast<studio::SelectFormField*>(form->field("index_type"));
  // For BTREE nothing is chosen and the form stays as it opened. The other fields are looked up
  // after this choice because they depend on the index type.
  if (types && type != "BTREE") chooseTransferOption(types->select(), type);
  if (type == "IVF_PQ") {
    if (auto* column = dynamic_cast<studio::SelectFormField*>(form->field("column"))) {
      chooseTransferOption(column->select(), "embedding");
    }
    if (auto* metric = dynamic_cast<studio::SelectFormField*>(form->field("metric"))) {
      chooseTransferOption(metric->select(), "cosine");
    }
    if (auto* partitions = dynamic_cast<studio::TextFormField*>(form->field("num_partitions"))) {
      // The text goes in as key presses, so the field handles it as it would a user's input.
      testing::type(partitions->lineEdit(), "256");
    }
  }
  if (type == "FTS") {
    if (auto* column = dynamic_cast<studio::SelectFormField*>(form->field("column"))) {
      chooseTransferOption(column->select(), "customer");
    }
    auto* words = dynamic_cast<studio::TextFormField*>(form->field("custom_stop_words"));
    if (words) {
      // The field can lie below the visible part of the form, and typed keys go through the
      // window, so it is scrolled into view first.
      if (auto* scroll = studio::nearestAncestor<QScrollArea>(words)) scroll->ensureWidgetVisible(words);
      // Split at the commas this gives four parts: "a" and "the" with spaces around them, and two
      // empty ones. It shows untidy input as a user might leave it.
      testing::type(words->lineEdit(), " a , the,,");
    }
    if (auto* language = dynamic_cast<studio::SelectFormField*>(form->field("language"))) {
      chooseTransferOption(language->select(), "English");
    }
  }
}

}  // namespace

STUDIO_GALLERY_PAGE("dataset-storage", [](GalleryPage& page) {
  page.addView("import-new", transferBackdrop, [](QWidget* view) { openImport(view, std::nullopt); }, 300ms);
  page.addView(
      "import-into-table", transferBackdrop,
      [](QWidget* view) {
        // The top folder has an empty path, so this opens "imports" from there.
        if (auto* dialog = openImport(view, "orders")) pressTransferRow(dialog->browser(), "", "imports");
      },
      300ms);
  page.addView(
      "import-uploaded", transferBackdrop,
      [](QWidget* view) {
        auto* dialog = openImport(view, std::nullopt);
        if (!dialog) return;
        pressTransferRow(dialog->browser(), "", "imports");
        // Uploading before the folder has changed would put the file in the top folder, where no
        // report.csv is stored to collide with.
        pumpTransfer([&] { return dialog->uploadFolder() == "imports"; });
        testing::click(dialog->uploadButton());
        // Both parts are needed: the label shows that the upload ended, and the busy flag that the
        // dialog can be used again.
        pumpTransfer([&] { return dialog->uploadedLabel()->isVisible() && !dialog->isBusy(); });
        pumpTransfer([&] { return dialog->browser()->state() == FileBrowser::State::listed; });
      },
      300ms);
  page.addView(
      "import-busy", transferBackdrop,
      [](QWidget* view) {
        auto* dialog = openImport(view, std::nullopt);
        if (!dialog) return;
        // This is the one name the import handler leaves unanswered, so the dialog stays busy for
        // as long as it is shown.
        testing::type(dialog->tableField(), "slow");
        pressTransferRow(dialog->browser(), "", "imports");
        pressTransferRow(dialog->browser(), "imports", "sales.2024.csv");
        testing::click(dialog->importButton());
        pumpTransfer([&] { return dialog->isBusy(); });
      },
      300ms);
  page.addView(
      "import-error", transferBackdrop,
      [](QWidget* view) {
        auto* dialog = openImport(view, std::nullopt);
        if (!dialog) return;
        testing::type(dialog->tableField(), "sales");
        // No file row has been pressed at this point; the wait below ends with whatever error text
        // the dialog shows.
        testing::click(dialog->importButton());
        pumpTransfer([&] { return !dialog->errorText().isEmpty(); });
      },
      300ms);
  page.addView("export-start", transferBackdrop, [](QWidget* view) { openExport(view); }, 300ms);
  page.addView(
      "export-csv", transferBackdrop,
      [](QWidget* view) {
        auto* dialog = openExport(view);
        if (!dialog) return;
        pressTransferRow(dialog->browser(), "", "exports");
        // The format is changed after the folder, so the view shows both choices together.
        chooseTransferOption(dialog->formatSelect(), "CSV");
      },
      300ms);
  page.addView(
      "export-overwrite", transferBackdrop,
      [](QWidget* view) {
        auto* dialog = openExport(view);
        if (!dialog) return;
        // The folder stays at the top, where orders.csv is already stored, so the export meets an
        // existing file.
        chooseTransferOption(dialog->formatSelect(), "CSV");
        testing::click(dialog->exportButton());
        // The question opens over the export dialog, which is still open beneath it. The wait
        // therefore ends when the topmost dialog no longer contains the export form.
        pumpTransfer([&] { return transferDialog(view) && !studio::findDescendant<DatasetExportDialog>(transferDialog(view)); });
      },
      300ms);
  page.addView("indexes-sheet", transferBackdrop, [](QWidget* view) { openIndexes(view); }, 400ms);
  // Passing version 1 is what makes the sheet historical; the table and its schema are the same as
  // in the view above.
  page.addView("indexes-historical", transferBackdrop, [](QWidget* view) { openIndexes(view, 1); }, 400ms);
  page.addView("create-btree", transferBackdrop, [](QWidget* view) { openCreate(view, "BTREE"); }, 300ms);
  page.addView("create-ivf-pq", transferBackdrop, [](QWidget* view) { openCreate(view, "IVF_PQ"); }, 300ms);
  page.addView("create-fts", transferBackdrop, [](QWidget* view) { openCreate(view, "FTS"); }, 300ms);
});

}  // namespace tandrel::gallery
