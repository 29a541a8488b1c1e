// The import and export dialogs and the indexes sheet against the test room
// server's dataset and storage toolkits over real sockets, every press, key
// and drop through the window: what they send, the files uploads store
// (beside, never over, a stored file), the questions asked before an
// overwrite or a drop, and the failures they show.

#include "tandrel_studio/rooms/datasets/views/table_indexes_sheet.h"
#include "tandrel_studio/rooms/datasets/views/table_storage_dialogs.h"
#include "tandrel_studio/rooms/datasets/views/table_storage_entries.h"

#include "arrow/ipc_writer.h"
#include "arrow/type_syntax.h"
#include "components/chat/composer/file_drop_area.h"
#include "components/storage/file_browser.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/searchable_select.h"
#include "components/ui/toast.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"
#include "tandrel_studio/rooms/datasets/views/table_viewer.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/shell/shell_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

using shell_test::buttonWithText;
using shell_test::openDialog;

// Drives the import and export dialogs against a dataset toolkit and a storage toolkit that share
// one set of files, so a file uploaded through a dialog can be imported next, and an export can be
// read back. openImport and openExport show a dialog and keep its answer, pressRow and choose
// operate the browser and the format lists, and argumentsOf returns what the host was sent. The
// classes for indexes and viewers further down build on this setup. Local files come from a
// temporary folder, and the file picker is replaced by one that returns nextPick.
class TableStorageTest : public testing::RoomClientFixture {
protected:
  void SetUp() override {
    const ArrowSchema schema({ArrowField("id", parseArrowDataType("int64")), ArrowField("label", parseArrowDataType("utf8"))});
    toolkit.putTable("orders", schema, {{ArrowValue(std::int64_t(1)), ArrowValue("one")}});
    // Lets the dataset service read and write the files the storage toolkit serves. Without it an
    // import would not find what the browser lists or an upload stored.
    toolkit.useStorage(storage.files);
    // Id 1 is already in orders and id 5 is not, so a merge on id shows both a replaced and an
    // added row. The extra dot in the name exercises the suggested table name.
    storage.files["imports/sales.2024.csv"] = {"id,label\n1,uno\n5,cinco\n", "text/csv"};
    storage.files["imports/report.csv"] = {"id,label\n7,stored\n", "text/csv"};
    // Sits beside the two CSV files to show that the import browser leaves out what it cannot
    // import.
    storage.files["imports/notes.txt"] = {"not a table", "text/plain"};
    // Makes the exports folder exist, and must still be there after an overwrite next to it.
    storage.files["exports/keep.md"] = {"# kept", "text/markdown"};
    window.resize(1100, 800);
    window.show();
    startClient();
  }
  // Runs what is still queued before the members that the dialogs' callbacks write to are
  // destroyed.
  void TearDown() override { testing::runQueued(); }

  // ---- Finding and pressing.
  [[nodiscard]] Dialog* dialogNamed(const QString& name) {
    Dialog* shown = nullptr;
    testing::pumpUntil([&] {
      shown = openDialog(&window);
      return shown && shown->objectName() == name;
    });
    return shown && shown->objectName() == name ? shown : nullptr;
  }
  // Tells only that no open dialog has the name, so it means something after dialogNamed has found
  // that dialog.
  [[nodiscard]] bool closed(const QString& name) {
    return testing::pumpUntil([&] {
      for (auto* dialog : findDescendants<Dialog>(&window)) {
        if (dialog->isOpen() && dialog->objectName() == name) return false;
      }
      return true;
    });
  }
  // A single look at visible labels, matching the whole text. Content that depends on a reply has
  // to be waited for first.
  [[nodiscard]] static bool shows(const QWidget* root, const QString& text) {
    for (auto* label : root->findChildren<QLabel*>()) {
      if (label->text() == text && label->isVisible()) return true;
    }
    return false;
  }
  // Polls every toast of the window, as the toast appears only after the room's reply.
  [[nodiscard]] bool toastShown(const QString& text) {
    return testing::pumpUntil([&] {
      for (auto* toast : ToastHost::of(&window)->toasts()) {
        for (auto* label : toast->findChildren<QLabel*>()) {
          if (label->text() == text) return true;
        }
      }
      return false;
    });
  }
  // Waits for the browser's listing of `folder`, then presses `name`'s row.
  static void pressRow(FileBrowser* browser, const std::string& folder, const std::string& name) {
    ASSERT_TRUE(testing::pumpUntil([&] {
      // All three conditions are needed: after a folder is pressed, the browser may still hold the
      // old path or be loading, and a row of the same name could belong to another folder.
      return browser->state() == FileBrowser::State::listed && browser->currentPath() == folder &&
             browser->rowOf(name) != nullptr;
    })) << folder << "/" << name;
    auto* row = browser->rowOf(name);
    auto* list = browser->list();
    list->scrollToItem(row);
    // Lets the scroll take effect before the row's rectangle is measured; otherwise the click
    // could aim at the old position.
    QApplication::processEvents();
    // An item's rectangle is in the coordinates of the list's viewport, so the click goes there
    // and not to the list widget.
    testing::click(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
  }
  // The names the browser shows, in its own order, so a comparison checks sorting and filtering
  // together.
  [[nodiscard]] static QStringList listed(FileBrowser* browser) {
    QStringList names;
    for (const auto& entry : browser->visibleEntries()) names << QString::fromStdString(entry.name);
    return names;
  }
  // Picks an option as a user would: opens the popover, presses the option and waits for the
  // popover to close, so that the next press does not land on it.
  static void choose(SearchableSelect* select, const QString& label) {
    testing::click(select->button());
    ASSERT_TRUE(testing::pumpUntil([&] { return select->popoverController().isOpen() && select->list()->isVisible(); }));
    const auto items = select->list()->findItems(label, Qt::MatchExactly);
    // Exactly one option must carry the label; with none, items[0] below would not exist.
    ASSERT_EQ(items.size(), 1) << label.toStdString();
    // A long list shows the option once scrolled to, as a user scrolls.
  select->list()->scrollToItem(items[0]);
  QApplication::processEvents();
  testing::click(select->list()->viewport(), Qt::LeftButton, {}, select->list()->visualItemRect(items[0]).center());
    ASSERT_TRUE(testing::pumpUntil([&] { return !select->popoverController().isOpen(); }));
  }
  // Scrolls the dialog's body to `view`, as a user does before aiming at it.
  static void reveal(QWidget* view) {
    for (QWidget* up = view->parentWidget(); up; up = up->parentWidget()) {
      if (auto* scroll = dynamic_cast<QScrollArea*>(up)) {
        scroll->ensureWidgetVisible(view);
        break;
      }
    }
    QApplication::processEvents();
  }
  // Selects all, deletes and types with real key events. QLineEdit emits textEdited for these but
  // not for setText, so the dialog sees a user's edit. An empty text just clears the field.
  static void clearAndType(QLineEdit* edit, const QString& text) {
    testing::pressKey(edit, Qt::Key_A, Qt::ControlModifier);
    testing::pressKey(edit, Qt::Key_Backspace);
    if (!text.isEmpty()) testing::type(edit, text);
  }
  // The arguments of every recorded call to the tool, as text. Comparing the whole vector also
  // checks the number of calls.
  [[nodiscard]] std::vector<std::string> argumentsOf(const char* toolkitName, const char* tool) const {
    std::vector<std::string> all;
    for (const auto& call : host.callsOf(toolkitName, tool)) all.push_back(call->arguments()["json"].dump());
    return all;
  }

  // ---- Import.
  [[nodiscard]] PickImportFile picker() {
    return [this](const QString&, const std::vector<std::string>& extensions) {
      pickedExtensions = extensions;
      return async::Future<std::optional<PickedLocalFile>>::value(nextPick);
    };
  }
  // Writes a file into the temporary folder and returns its path. The QFile is closed on return,
  // so the data is on disk before an upload opens it.
  [[nodiscard]] QString localFile(const QString& name, const QByteArray& data) {
    const QString path = local.path() + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
  }
  DatasetImportDialog* openImport(std::optional<std::string> table) {
    // Clears the answer of an earlier dialog, so that a later wait on importResult cannot be
    // satisfied by it.
    importResult.reset();
    showDatasetImportDialog(&window, *client, std::move(table), {}, picker())
        .then(&window, [this](std::optional<bool> result) { importResult = result; });
    auto* dialog = dialogNamed("DatasetImportDialogFrame");
    return dialog ? findDescendant<DatasetImportDialog>(dialog) : nullptr;
  }
  // Waits for the message and for the dialog to be idle again, so that the next press is not made
  // during the failed attempt.
  [[nodiscard]] bool importFails(DatasetImportDialog* dialog, const QString& message) {
    return testing::pumpUntil([&] { return !dialog->isBusy() && dialog->errorText() == message; });
  }

  // ---- Export.
  DatasetExportDialog* openExport(std::optional<std::int64_t> version = std::nullopt) {
    exportResult.reset();
    showDatasetExportDialog(&window, *client, "orders", DatasetVersionRef{std::nullopt, std::nullopt, version})
        .then(&window, [this](std::optional<bool> result) { exportResult = result; });
    auto* dialog = dialogNamed("DatasetExportDialogFrame");
    return dialog ? findDescendant<DatasetExportDialog>(dialog) : nullptr;
  }

  testing::TestDatasetToolkit toolkit{host};
  testing::TestStorageToolkit storage{host};
  QWidget window;
  QTemporaryDir local;
  std::optional<PickedLocalFile> nextPick;
  std::vector<std::string> pickedExtensions;
  // The outer optional tells whether the dialog has answered yet, the inner one holds the answer:
  // true after an import, false after "Cancel".
  std::optional<std::optional<bool>> importResult;
  std::optional<std::optional<bool>> exportResult;
};

// ---- Import

TEST_F(TableStorageTest, ImportingAStoredFileMakesTheTableItsNameSuggests) {
  auto* dialog = openImport(std::nullopt);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(shows(openDialog(&window), "Import Table"));
  EXPECT_TRUE(dialog->tableField()->isEnabled());
  // Without a given table the dialog creates one, and the merge options have no use, so their row
  // is hidden.
  EXPECT_EQ(dialog->mode(), DatasetImportMode::create);
  EXPECT_FALSE(dialog->optionsRow()->isVisible());
  pressRow(dialog->browser(), "", "imports");
  ASSERT_TRUE(testing::pumpUntil([&] { return dialog->browser()->currentPath() == "imports" && dialog->browser()->state() == FileBrowser::State::listed; }));
  // Only importable files are listed.
  EXPECT_EQ(listed(dialog->browser()), (QStringList{"report.csv", "sales.2024.csv"}));
  // An upload would go to the folder being browsed, so this follows the browser.
  EXPECT_EQ(dialog->uploadFolder(), "imports");
  pressRow(dialog->browser(), "imports", "sales.2024.csv");
  // The last extension is dropped and the remaining dot becomes an underscore: sales.2024.csv
  // gives sales_2024.
  EXPECT_EQ(dialog->tableField()->text(), "sales_2024");
  // A name typed first is kept.
  clearAndType(dialog->tableField(), "sales");
  pressRow(dialog->browser(), "imports", "report.csv");
  EXPECT_EQ(dialog->tableField()->text(), "sales");
  // Goes back to the first file, so the call below shows that the last file pressed is sent,
  // together with the typed name.
  pressRow(dialog->browser(), "imports", "sales.2024.csv");
  choose(dialog->formatSelect(), "CSV");
  testing::click(dialog->importButton());
  ASSERT_TRUE(closed("DatasetImportDialogFrame"));
  // The dialog's future may complete after the dialog has closed, so the answer gets a wait of its
  // own.
  ASSERT_TRUE(testing::pumpUntil([&] { return importResult.has_value(); }));
  EXPECT_EQ(*importResult, std::optional<bool>(true));
  EXPECT_EQ(argumentsOf("dataset", "import_storage"),
            std::vector<std::string>{R"({"table":"sales","path":"imports/sales.2024.csv","mode":"create","format":"csv",)"
                                     R"("on":null,"sheet":null,"namespace":null,"branch":null})"});
  ASSERT_TRUE(toolkit.table("sales"));
  // Two data rows, 1 and 5; the header line became the column names.
  EXPECT_EQ(toolkit.table("sales")->rows.size(), 2u);
  EXPECT_EQ(toolkit.table("sales")->rows[1][1].text(), "cinco");
}

TEST_F(TableStorageTest, ImportingIntoATableMergesOnItsKeyAndShowsTheServicesRefusal) {
  auto* dialog = openImport("orders");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(shows(openDialog(&window), "Import Data"));
  EXPECT_EQ(dialog->tableField()->text(), "orders");
  // The target is fixed when the dialog is opened for a table, so choosing a file further down
  // must not rename it.
  EXPECT_FALSE(dialog->tableField()->isEnabled());
  EXPECT_EQ(dialog->mode(), DatasetImportMode::merge);
  EXPECT_TRUE(dialog->mergeKeyField()->isVisible());
  EXPECT_FALSE(dialog->sheetField()->isVisible());
  choose(dialog->formatSelect(), "Excel");
  // The sheet name applies to Excel alone. It appears with that format and was hidden before.
  EXPECT_TRUE(dialog->sheetField()->isVisible());
  choose(dialog->formatSelect(), "Auto");
  pressRow(dialog->browser(), "", "imports");
  pressRow(dialog->browser(), "imports", "sales.2024.csv");
  EXPECT_EQ(dialog->tableField()->text(), "orders");

  // A blank key is sent as it is; the service's refusal stays in the dialog.
  testing::click(dialog->importButton());
  // The message ends in a space because the refused column name is empty.
  ASSERT_TRUE(importFails(dialog, "unknown column "));
  EXPECT_EQ(argumentsOf("dataset", "import_storage").back(),
            R"({"table":"orders","path":"imports/sales.2024.csv","mode":"merge","format":"auto","on":"",)"
            R"("sheet":null,"namespace":null,"branch":null})");
  EXPECT_TRUE(openDialog(&window));

  // The key is trimmed before sending: " id " goes out as "id".
  testing::type(dialog->mergeKeyField(), " id ");
  testing::click(dialog->importButton());
  ASSERT_TRUE(closed("DatasetImportDialogFrame"));
  EXPECT_NE(argumentsOf("dataset", "import_storage").back().find(R"("on":"id")"), std::string::npos);
  // Row 1 replaced, row 5 added.
  const auto& rows = toolkit.table("orders")->rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1].text(), "uno");
  EXPECT_EQ(rows[1][0].integer(), 5);
}

TEST_F(TableStorageTest, ArrowFilesImportAndFormatsTheServiceCannotReadAreRefused) {
  const ArrowSchema schema({ArrowField("id", parseArrowDataType("int64")), ArrowField("name", parseArrowDataType("utf8"))});
  storage.files["imports/people.arrow"] = {
      writeArrowIpcRecordBatch(schema, {std::make_shared<ArrowValueArray>(schema.fields()[0], std::vector<ArrowValue>{ArrowValue(std::int64_t(4))}),
                                        std::make_shared<ArrowValueArray>(schema.fields()[1], std::vector<ArrowValue>{ArrowValue("ada")})}),
      "application/vnd.apache.arrow.stream"};
  // The bytes need not be a readable table, as the expected refusal names the format alone.
  storage.files["imports/people.parquet"] = {"PAR1", "application/octet-stream"};
  auto* dialog = openImport(std::nullopt);
  ASSERT_TRUE(dialog);
  pressRow(dialog->browser(), "", "imports");
  pressRow(dialog->browser(), "imports", "people.parquet");
  EXPECT_EQ(dialog->tableField()->text(), "people");
  testing::click(dialog->importButton());
  ASSERT_TRUE(importFails(dialog, "unsupported format parquet"));
  // The same dialog goes on after the refusal, and a new choice replaces the refused file.
  pressRow(dialog->browser(), "imports", "people.arrow");
  testing::click(dialog->importButton());
  ASSERT_TRUE(closed("DatasetImportDialogFrame"));
  ASSERT_TRUE(toolkit.table("people"));
  // The int64 and utf8 columns must come back as they were written.
  EXPECT_EQ(toolkit.table("people")->schema, schema);
  EXPECT_EQ(toolkit.table("people")->rows[0][1].text(), "ada");
}

TEST_F(TableStorageTest, ImportChecksItsInputBeforeSendingAnything) {
  auto* dialog = openImport(std::nullopt);
  ASSERT_TRUE(dialog);
  testing::click(dialog->importButton());
  // The name is checked before the file: with both missing, only the name is asked for. Once it is
  // typed, the missing file is reported.
  ASSERT_TRUE(importFails(dialog, "Table name is required."));
  testing::type(dialog->tableField(), "sales");
  testing::click(dialog->importButton());
  ASSERT_TRUE(importFails(dialog, "Select a file to import."));
  EXPECT_TRUE(host.callsOf("dataset", "import_storage").empty());
  EXPECT_EQ(dialog->tableField()->text(), "sales");
  testing::click(dialog->cancelButton());
  ASSERT_TRUE(closed("DatasetImportDialogFrame"));
  ASSERT_TRUE(testing::pumpUntil([&] { return importResult.has_value(); }));
  // "Cancel" answers false, where a finished import answers true.
  EXPECT_EQ(*importResult, std::optional<bool>(false));
}

TEST_F(TableStorageTest, AnUploadLandsBesideAStoredFileOfTheSameNameAndIsWhatGetsImported) {
  auto* dialog = openImport(std::nullopt);
  ASSERT_TRUE(dialog);
  pressRow(dialog->browser(), "", "imports");
  // The upload goes to the browsed folder, so wait for it to change; pressed too early, the file
  // would land at the root.
  ASSERT_TRUE(testing::pumpUntil([&] { return dialog->uploadFolder() == "imports"; }));
  // The picked file has the name of a stored one but other content, 9 against 7, so the checks
  // below can tell the two apart.
  nextPick = PickedLocalFile{"report.csv", localFile("report.csv", "id,label\n9,picked\n"), 0};
  testing::click(dialog->uploadButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return dialog->uploadedLabel()->isVisible(); }));
  EXPECT_EQ(dialog->uploadedLabel()->text(), "Uploaded as report-1.csv");
  // The stored file keeps its content, and the upload takes the next free name, report-1.csv.
  EXPECT_EQ(storage.files.at("imports/report.csv").data, "id,label\n7,stored\n");
  EXPECT_EQ(storage.files.at("imports/report-1.csv").data, "id,label\n9,picked\n");
  // The upload becomes the source at once, without a press on its row.
  EXPECT_EQ(dialog->sourcePath(), std::optional<QString>("imports/report-1.csv"));
  // Goes from 0 to 1 because the browser is rebuilt after a successful upload. The failing uploads
  // in the next test leave it at 0.
  EXPECT_EQ(dialog->browserGeneration(), 1);
  // The table name comes from the picked report.csv, not from the stored report-1.csv.
  EXPECT_EQ(dialog->tableField()->text(), "report");
  // The picker is asked for the importable files only.
  EXPECT_EQ(pickedExtensions, (std::vector<std::string>{"arrow", "csv", "feather", "ipc", "json", "parquet", "tsv",
                                                        "xlsm", "xlsx"}));
  // The rebuilt browser shows the folder with the new file.
  ASSERT_TRUE(testing::pumpUntil([&] { return dialog->browser()->rowOf("report-1.csv") != nullptr; }));
  testing::click(dialog->importButton());
  ASSERT_TRUE(closed("DatasetImportDialogFrame"));
  EXPECT_NE(argumentsOf("dataset", "import_storage").back().find(R"("path":"imports/report-1.csv")"), std::string::npos);
  // "picked" and not "stored" proves that the new file was imported.
  EXPECT_EQ(toolkit.table("report")->rows[0][1].text(), "picked");
}

TEST_F(TableStorageTest, FailedUploadsSayWhyAndLeaveTheSourceAndBrowserAsTheyWere) {
  auto* dialog = openImport(std::nullopt);
  ASSERT_TRUE(dialog);
  pressRow(dialog->browser(), "", "imports");
  // A source chosen beforehand, so the end of the test can check that failed uploads do not
  // replace it.
  pressRow(dialog->browser(), "imports", "sales.2024.csv");
  // A picked file that cannot be read.
  nextPick = PickedLocalFile{"gone.csv", local.path() + "/gone.csv", 10};
  testing::click(dialog->uploadButton());
  ASSERT_TRUE(importFails(dialog, "Could not read selected file."));
  // An empty path must give the same message as a missing file.
  nextPick = PickedLocalFile{"nothing.csv", QString(), 0};
  testing::click(dialog->uploadButton());
  ASSERT_TRUE(importFails(dialog, "Could not read selected file."));
  // Both files were turned down before any upload to the room began.
  EXPECT_TRUE(storage.uploads().empty());

  // An upload the room refuses half-way.
  storage.failUploadsAfter = 64 * 1024;
  QByteArray big = "id,label\n";
  // The loop ends on the size reached, not on i, which only numbers the rows.
  for (int i = 0; big.size() < 512 * 1024; ++i) big += QByteArray::number(i) + ",row\n";
  nextPick = PickedLocalFile{"big.csv", localFile("big.csv", big), 0};
  testing::click(dialog->uploadButton());
  ASSERT_TRUE(importFails(dialog, "storage quota exceeded"));
  // The part that had arrived is not kept as a file.
  EXPECT_FALSE(storage.files.contains("imports/big.csv"));
  EXPECT_EQ(dialog->sourcePath(), std::optional<QString>("imports/sales.2024.csv"));
  EXPECT_EQ(dialog->browserGeneration(), 0);
  EXPECT_FALSE(dialog->uploadedLabel()->isVisible());
  EXPECT_TRUE(host.callsOf("dataset", "import_storage").empty());
  // The label is back from "Importing...", so the dialog can be used again.
  EXPECT_EQ(dialog->importButton()->text(), "Import");
}

TEST_F(TableStorageTest, ADropUploadsTheFirstFileOnly) {
  auto* dialog = openImport(std::nullopt);
  ASSERT_TRUE(dialog);
  // The drop goes to the browser's list, so wait until the list is shown.
  ASSERT_TRUE(testing::pumpUntil([&] { return dialog->browser()->state() == FileBrowser::State::listed; }));
  const QString first = localFile("first.tsv", "id\tlabel\n3\tdropped\n");
  const QString second = localFile("second.csv", "id\n4\n");
  // The files are dropped in a set order, and only first.tsv may be taken.
  ASSERT_TRUE(testing::dropFiles(dialog->browser()->list()->viewport(),
                                 {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
  ASSERT_TRUE(testing::pumpUntil([&] { return dialog->uploadedLabel()->isVisible(); }));
  EXPECT_EQ(dialog->uploadedLabel()->text(), "Uploaded as first.tsv");
  EXPECT_EQ(storage.uploads().size(), 1u);
  // The browser was still at the root, so the stored path has no folder in front.
  EXPECT_TRUE(storage.files.contains("first.tsv"));
  EXPECT_FALSE(storage.files.contains("second.csv"));
  EXPECT_EQ(dialog->tableField()->text(), "first");
  testing::click(dialog->importButton());
  ASSERT_TRUE(closed("DatasetImportDialogFrame"));
  EXPECT_EQ(toolkit.table("first")->rows[0][1].text(), "dropped");
}

TEST_F(TableStorageTest, ALargeSourceIsStreamedInChunks) {
  auto* dialog = openImport(std::nullopt);
  ASSERT_TRUE(dialog);
  // Only sizes are checked here, so the storage toolkit need not hold the 16 MiB.
  storage.keepUploadedData = false;
  QByteArray block(1024 * 1024, 'x');
  QFile file(local.path() + "/large.csv");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Sixteen blocks of 1 MiB make a file of 16,777,216 bytes.
  for (int i = 0; i < 16; ++i) file.write(block);
  // Closing flushes the last block, so the upload reads the full size.
  file.close();
  nextPick = PickedLocalFile{"large.csv", file.fileName(), 16 * 1024 * 1024};
  testing::click(dialog->uploadButton());
  // The room has data while the source is still being read.
  ASSERT_TRUE(testing::pumpUntil([&] { return !storage.uploads().empty() && storage.uploads().front().received > 0; }));
  EXPECT_FALSE(storage.uploads().front().stored);
  // Some bytes have arrived, but not all 16 MiB, and the file is not stored yet. If the source
  // were read whole before sending, this moment could not be relied on.
  EXPECT_LT(storage.uploads().front().received, 16 * 1024 * 1024);
  EXPECT_TRUE(dialog->isBusy());
  EXPECT_EQ(dialog->importButton()->text(), "Importing...");
  // A longer limit than the other waits use, as the whole 16 MiB must pass through the sockets.
  ASSERT_TRUE(testing::pumpUntil([&] { return dialog->uploadedLabel()->isVisible(); }, std::chrono::seconds(60)));
  const auto& upload = storage.uploads().front();
  EXPECT_EQ(upload.received, 16 * 1024 * 1024);
  // Sixteen chunks would do if each were a full 1 MiB. More than that shows that chunks are
  // smaller on average, and the next check limits the largest.
  EXPECT_GT(upload.chunkSizes.size(), 16u);
  EXPECT_LE(*std::max_element(upload.chunkSizes.begin(), upload.chunkSizes.end()), 1024 * 1024);
}

// ---- Export

TEST_F(TableStorageTest, TheExportFileNameFollowsTheChosenFormat) {
  auto* dialog = openExport();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(shows(openDialog(&window), "Export Table"));
  // The table's name with the extension of the format chosen at the start, Parquet.
  EXPECT_EQ(dialog->fileNameField()->text(), "orders.parquet");
  // The root is shown as "/", although its path is an empty string.
  EXPECT_EQ(dialog->folderLabel()->toolTip(), "Folder: /");
  QStringList offered;
  for (const auto& option : dialog->formatSelect()->options()) offered << option.label;
  EXPECT_EQ(offered, (QStringList{"JSON", "Arrow", "CSV", "TSV", "Parquet", "Excel"}));
  choose(dialog->formatSelect(), "CSV");
  EXPECT_EQ(dialog->fileNameField()->text(), "orders.csv");
  // The extension is matched without regard to case: data.CSV turns into data.parquet, and
  // data.PARQUET further down into data.csv.
  clearAndType(dialog->fileNameField(), "data.CSV");
  choose(dialog->formatSelect(), "Parquet");
  EXPECT_EQ(dialog->fileNameField()->text(), "data.parquet");
  clearAndType(dialog->fileNameField(), "data.PARQUET");
  choose(dialog->formatSelect(), "CSV");
  EXPECT_EQ(dialog->fileNameField()->text(), "data.csv");
  clearAndType(dialog->fileNameField(), "summary.txt");
  choose(dialog->formatSelect(), "Excel");
  // .txt belongs to none of the offered formats, so it counts as part of the user's name and
  // stays.
  EXPECT_EQ(dialog->fileNameField()->text(), "summary.txt");
  clearAndType(dialog->fileNameField(), "");
  choose(dialog->formatSelect(), "TSV");
  // With an empty field the name is built from the table again.
  EXPECT_EQ(dialog->fileNameField()->text(), "orders.tsv");
}

TEST_F(TableStorageTest, ExportChecksTheNameAndAsksBeforeOverwriting) {
  auto* dialog = openExport();
  ASSERT_TRUE(dialog);
  clearAndType(dialog->fileNameField(), "   ");
  testing::click(dialog->exportButton());
  // A name of blanks alone counts as missing.
  ASSERT_TRUE(testing::pumpUntil([&] { return dialog->errorText() == "File name is required."; }));
  clearAndType(dialog->fileNameField(), "../orders.csv");
  testing::click(dialog->exportButton());
  // A name that leads out of the folder is refused in the dialog. Only the start of the message is
  // compared, and no export call may have gone out for either name.
  ASSERT_TRUE(testing::pumpUntil([&] { return dialog->errorText().startsWith("Cannot export to \"../orders.csv\""); }));
  EXPECT_TRUE(host.callsOf("dataset", "export_storage").empty());

  pressRow(dialog->browser(), "", "exports");
  // The path is built from the target folder, so the folder must have changed before the export is
  // pressed.
  ASSERT_TRUE(testing::pumpUntil([&] { return dialog->targetFolder() == "exports"; }));
  EXPECT_EQ(dialog->folderLabel()->toolTip(), "Folder: exports");
  clearAndType(dialog->fileNameField(), "orders.csv");
  choose(dialog->formatSelect(), "CSV");
  testing::click(dialog->exportButton());
  ASSERT_TRUE(closed("DatasetExportDialogFrame"));
  ASSERT_TRUE(testing::pumpUntil([&] { return exportResult.has_value(); }));
  EXPECT_EQ(*exportResult, std::optional<bool>(true));
  EXPECT_EQ(argumentsOf("dataset", "export_storage"),
            std::vector<std::string>{R"({"table":"orders","path":"exports/orders.csv","format":"csv","namespace":null,)"
                                     R"("branch":null,"version":null})"});
  EXPECT_EQ(storage.files.at("exports/orders.csv").data, "id,label\n1,one\n");

  // Again onto the same file: asked first; "Cancel" sends nothing.
  toolkit.insertRows("orders", {{ArrowValue(std::int64_t(2)), ArrowValue("two")}});
  // "Cancel" comes first, so the file is still there, unchanged, when "Overwrite" is tried.
  for (const char* answer : {"Cancel", "Overwrite"}) {
    SCOPED_TRACE(answer);
    dialog = openExport();
    ASSERT_TRUE(dialog);
    pressRow(dialog->browser(), "", "exports");
    ASSERT_TRUE(testing::pumpUntil([&] { return dialog->targetFolder() == "exports"; }));
    choose(dialog->formatSelect(), "CSV");
    testing::click(dialog->exportButton());
    // The question is recognised by its text, as it lies over the export dialog, which stays open
    // beneath it.
    ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(&window) && shows(openDialog(&window), "File already exists"); }));
    testing::click(buttonWithText(openDialog(&window), answer));
    if (QString(answer) == "Cancel") {
      // Waits until the export dialog is on top again and idle; only then is the count of one call
      // final and the dialog ready for its own "Cancel".
      ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(&window) && openDialog(&window)->objectName() == "DatasetExportDialogFrame" && !dialog->isBusy(); }));
      EXPECT_EQ(host.callsOf("dataset", "export_storage").size(), 1u);
      EXPECT_EQ(dialog->fileNameField()->text(), "orders.csv");
      testing::click(dialog->cancelButton());
      ASSERT_TRUE(closed("DatasetExportDialogFrame"));
      ASSERT_TRUE(testing::pumpUntil([&] { return exportResult.has_value(); }));
      EXPECT_EQ(*exportResult, std::optional<bool>(false));
    } else {
      ASSERT_TRUE(closed("DatasetExportDialogFrame"));
      // One call from the first export and one from "Overwrite"; the cancelled round added none.
      EXPECT_EQ(host.callsOf("dataset", "export_storage").size(), 2u);
    }
  }
  EXPECT_EQ(storage.files.at("exports/orders.csv").data, "id,label\n1,one\n2,two\n");
  EXPECT_TRUE(storage.files.contains("exports/keep.md"));
}

TEST_F(TableStorageTest, AnExportOfAnEarlierVersionSendsItAndShowsTheServicesRefusal) {
  auto* dialog = openExport(1);
  ASSERT_TRUE(dialog);
  testing::click(dialog->exportButton());  // parquet: the test service has no writer for it
  ASSERT_TRUE(testing::pumpUntil([&] { return dialog->errorText() == "unsupported format parquet"; }));
  // Version 1 is sent as a number, and a file at the root has no folder before its name.
  EXPECT_EQ(argumentsOf("dataset", "export_storage").back(),
            R"({"table":"orders","path":"orders.parquet","format":"parquet","namespace":null,"branch":null,"version":1})");
  EXPECT_FALSE(dialog->isBusy());
  // After the refusal the dialog is still open, and choosing Arrow also changes the name to
  // orders.arrow.
  choose(dialog->formatSelect(), "Arrow");
  testing::click(dialog->exportButton());
  ASSERT_TRUE(closed("DatasetExportDialogFrame"));
  EXPECT_TRUE(storage.files.contains("orders.arrow"));
}

// ---- Indexes

class TableIndexesTest : public TableStorageTest {
protected:
  void SetUp() override {
    // Has to come first, as it creates the orders table whose indexes are set next.
    TableStorageTest::SetUp();
    auto* orders = toolkit.table("orders");
    orders->indexes = {
        Json{{"name", "idx_a"}, {"columns", {"id"}}, {"type", "BTREE"}, {"fields", {0}}, {"num_rows_indexed", 1},
             {"total_size_bytes", 2048}, {"details_json", R"({"depth":2})"}},
        Json{{"name", "label_fts"}, {"columns", {"label"}}, {"type", "INVERTED"}, {"fields", {1}}},
        Json{{"name", "pair"}, {"columns", {"id", "label"}}, {"type", "BITMAP"}, {"fields", {0, 1}},
             {"num_rows_indexed", 1}},
    };
    // The sheet is given the table's schema by its caller, so a copy is kept for openSheet.
    schema = orders->schema;
  }
  TableIndexes* openSheet(std::optional<std::int64_t> version = std::nullopt) {
    showTableIndexesSheet(&window, *client, "orders", DatasetVersionRef{std::nullopt, std::nullopt, version}, schema)
        .ignore();
    auto* sheet = dialogNamed("TableIndexesSheet");
    auto* indexes = sheet ? findDescendant<TableIndexes>(sheet) : nullptr;
    // The row of idx_a shows that the listing has arrived. A test without that index has to open
    // the sheet itself.
    if (indexes) testing::pumpUntil([&] { return indexes->rowMenuOf("idx_a") != nullptr; });
    return indexes;
  }
  // Presses one entry in an index's menu. The row must be listed; the entry is then waited for in
  // the whole window.
  void chooseRow(TableIndexes* indexes, const std::string& name, const QString& entry) {
    ASSERT_TRUE(indexes->rowMenuOf(name)) << name;
    testing::click(indexes->rowMenuOf(name)->trigger());
    ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, entry) != nullptr; })) << entry.toStdString();
    testing::click(buttonWithText(&window, entry));
  }
  [[nodiscard]] bool menuOffers(TableIndexes* indexes, const std::string& name, const QString& entry) {
    testing::click(indexes->rowMenuOf(name)->trigger());
    // "Stats..." is in the menu at every version, so seeing it proves the menu is open. Without
    // this wait, a missing entry could simply mean that nothing had been drawn yet.
    EXPECT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, "Stats...") != nullptr; }));
    const bool offered = buttonWithText(&window, entry) != nullptr;
    testing::pressKey(&window, Qt::Key_Escape);
    // The menu must be gone before the next one opens, or its entries would be found in place of
    // the new ones.
    EXPECT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, "Stats...") == nullptr; }));
    return offered;
  }
  [[nodiscard]] std::size_t listings() const { return host.callsOf("dataset", "list_indexes").size(); }
  [[nodiscard]] bool reloadedTo(std::size_t count, TableIndexes* indexes) {
    // The host records a call before the sheet has its reply, so the count alone is not enough;
    // the resource must be ready as well.
    return testing::pumpUntil([&] { return listings() >= count && indexes->indexesResource().isReady(); });
  }

  ArrowSchema schema;
};

TEST_F(TableIndexesTest, TheSheetListsEveryIndexWithItsNumbers) {
  auto* indexes = openSheet();
  ASSERT_TRUE(indexes);
  auto* sheet = openDialog(&window);
  EXPECT_TRUE(shows(sheet, "orders Indexes"));
  EXPECT_TRUE(shows(sheet, "branch: main \u2022 namespace: default namespace \u2022 version: latest"));
  EXPECT_TRUE(indexes->addButton()->isEnabled());
  EXPECT_FALSE(shows(indexes, "Historical view"));
  for (const char* text : {"type", "columns", "name", "rows", "size", "BTREE", "idx_a", "2048", "INVERTED", "label_fts",
                           "BITMAP", "pair"}) {
    EXPECT_TRUE(shows(indexes, text)) << text;
  }
  QStringList cells;
  for (auto* label : indexes->listView()->findChildren<QLabel*>()) cells << label->toolTip();
  // The columns of one index are joined with a comma, and the full text is read from the cell's
  // tooltip.
  EXPECT_TRUE(cells.contains("id, label"));
  // The numbers an index lacks are empty cells: one "1" per index that has it.
  int ones = 0;
  for (auto* label : indexes->listView()->findChildren<QLabel*>()) ones += label->text() == "1" ? 1 : 0;
  // idx_a and pair each report one indexed row, which makes two; label_fts has no count and must
  // not show a made-up one.
  EXPECT_EQ(ones, 2);
  EXPECT_EQ(host.callsOf("dataset", "list_indexes").back()->arguments()["json"].dump(),
            R"({"table":"orders","namespace":null,"branch":null,"version":null})");

  chooseRow(indexes, "idx_a", "Stats...");
  auto* stats = dialogNamed("JsonDialog");
  // Falls back to whatever dialog is open, so the stats are found by their content even if the
  // dialog has another name.
  if (!stats) stats = openDialog(&window);
  ASSERT_TRUE(stats);
  EXPECT_TRUE(shows(stats, "Index Stats"));
  bool detailsShown = false;
  for (auto* label : stats->findChildren<QLabel*>()) {
    // Both values must be in the same label. The space in "depth": 2 is not in the stored string
    // {"depth":2}, so the details were parsed and printed again with the rest.
    detailsShown = detailsShown || (label->text().contains("\"depth\": 2") && label->text().contains("\"total_size_bytes\": 2048"));
  }
  EXPECT_TRUE(detailsShown);
}

TEST_F(TableIndexesTest, AHistoricalSheetOnlyShowsStats) {
  auto* indexes = openSheet(1);
  ASSERT_TRUE(indexes);
  EXPECT_TRUE(shows(indexes, "Historical view"));
  // An earlier version is read-only: no index can be added, and the menus below have no "Drop
  // Index".
  EXPECT_FALSE(indexes->addButton()->isEnabled());
  EXPECT_TRUE(shows(openDialog(&window), "branch: main \u2022 namespace: default namespace \u2022 version: v1"));
  EXPECT_NE(host.callsOf("dataset", "list_indexes").back()->arguments()["json"].dump().find(R"("version":1)"),
            std::string::npos);
  EXPECT_FALSE(menuOffers(indexes, "idx_a", "Drop Index"));
  // The second menu is opened after the first was closed, so the answer is not left over from
  // idx_a.
  EXPECT_FALSE(menuOffers(indexes, "pair", "Drop Index"));
}

TEST_F(TableIndexesTest, DropAsksFirstReloadsAndReportsAFailure) {
  auto* indexes = openSheet();
  ASSERT_TRUE(indexes);
  chooseRow(indexes, "idx_a", "Drop Index");
  auto* question = dialogNamed("DropIndexConfirmation");
  ASSERT_TRUE(question);
  EXPECT_TRUE(shows(question, "Drop index idx_a?"));
  testing::click(buttonWithText(question, "Cancel"));
  ASSERT_TRUE(closed("DropIndexConfirmation"));
  EXPECT_TRUE(host.callsOf("dataset", "drop_index").empty());

  // Counted just before the drop, so that one listing more can only come after this point.
  const auto before = listings();
  chooseRow(indexes, "idx_a", "Drop Index");
  question = dialogNamed("DropIndexConfirmation");
  ASSERT_TRUE(question);
  testing::click(buttonWithText(question, "Drop Index"));
  ASSERT_TRUE(reloadedTo(before + 1, indexes));
  EXPECT_EQ(host.callsOf("dataset", "drop_index").back()->arguments()["json"].dump(),
            R"({"table":"orders","name":"idx_a","namespace":null,"branch":null})");
  // The reloaded list must lack idx_a but still have pair; an empty list would not pass.
  ASSERT_TRUE(testing::pumpUntil([&] { return indexes->rowMenuOf("idx_a") == nullptr && indexes->rowMenuOf("pair"); }));

  host.addTool("dataset", "drop_index",
               testing::HostedTool::replying(std::make_shared<ErrorContent>("index pair is in use")));
  chooseRow(indexes, "pair", "Drop Index");
  question = dialogNamed("DropIndexConfirmation");
  ASSERT_TRUE(question);
  testing::click(buttonWithText(question, "Drop Index"));
  ASSERT_TRUE(toastShown("Drop index failed: index pair is in use"));
  // After the refusal the row is still there, with the reason shown in a toast.
  EXPECT_TRUE(indexes->rowMenuOf("pair"));
}

TEST_F(TableIndexesTest, CreateSendsTheTypesOptionsAndKeepsTheInputOnAFailure) {
  auto* indexes = openSheet();
  ASSERT_TRUE(indexes);
  const auto before = listings();
  testing::click(indexes->addButton());
  auto* dialog = dialogNamed("CreateIndexDialog");
  ASSERT_TRUE(dialog);
  auto* form = findDescendant<Form>(dialog);
  // Both lambdas hold form by reference, not by value. When form is pointed at the second dialog
  // further down, they read that dialog's fields; a copied pointer would still lead to the first
  // one.
  const auto select = [&form](const char* id) { return dynamic_cast<SelectFormField*>(form->field(id))->select(); };
  const auto text = [&form](const char* id) { return dynamic_cast<TextFormField*>(form->field(id))->lineEdit(); };
  // The first column of the schema and BTREE are chosen from the start, so "Add" could be pressed
  // without any choice.
  EXPECT_EQ(select("column")->value(), std::optional<QString>("id"));
  EXPECT_EQ(select("index_type")->value(), std::optional<QString>("BTREE"));
  EXPECT_EQ(select("language")->options().size(), 18u);
  EXPECT_EQ(select("index_type")->options().size(), 13u);

  // The type comes first, as the metric and partition fields used next belong to the options of
  // the vector index.
  choose(select("index_type"), "IVF_PQ");
  choose(select("metric"), "cosine");
  // The field may lie outside the visible part of the dialog's body, where key and mouse input
  // would miss it.
  reveal(text("num_partitions"));
  testing::type(text("num_partitions"), "12x");
  testing::click(buttonWithText(dialog, "Add"));
  auto* failure = findDescendant<FormFailureAlert>(dialog);
  // The message names the field and quotes the input. Nothing is sent, and "12x" stays in the
  // field to be corrected.
  ASSERT_TRUE(testing::pumpUntil([&] { return failure->text().contains("num_partitions: \"12x\" is not a whole number"); }));
  EXPECT_TRUE(host.callsOf("dataset", "create_index").empty());
  EXPECT_EQ(text("num_partitions")->text(), "12x");

  clearAndType(text("num_partitions"), "256");
  testing::click(buttonWithText(dialog, "Add"));
  ASSERT_TRUE(closed("CreateIndexDialog"));
  EXPECT_EQ(host.callsOf("dataset", "create_index").back()->arguments()["json"].dump(),
            R"({"table":"orders","config":{"column":"id","index_type":"IVF_PQ","metric":"cosine","replace":false,)"
            R"("num_partitions":256,"filter_nan":true,"train":true,"skip_transpose":false},"namespace":null,"branch":null})");
  ASSERT_TRUE(reloadedTo(before + 1, indexes));
  // No name was given, so the new index appears under one made from its column: id gives id_idx.
  ASSERT_TRUE(testing::pumpUntil([&] { return indexes->rowMenuOf("id_idx") != nullptr; }));

  // The service's refusal stays in the dialog; dismissing it still reloads.
  testing::click(indexes->addButton());
  dialog = dialogNamed("CreateIndexDialog");
  ASSERT_TRUE(dialog);
  form = findDescendant<Form>(dialog);
  choose(select("column"), "label");
  // Swapped only now, after the first index was created by the toolkit's own tool.
  host.addTool("dataset", "create_index",
               testing::HostedTool::replying(std::make_shared<ErrorContent>("an index on label exists")));
  testing::click(buttonWithText(dialog, "Add"));
  failure = findDescendant<FormFailureAlert>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return failure->text() == "an index on label exists"; }));
  EXPECT_EQ(select("column")->value(), std::optional<QString>("label"));
  // Read after the refusal, so the extra listing awaited below must come from dismissing the
  // dialog.
  const auto beforeDismiss = listings();
  testing::pressKey(dialog, Qt::Key_Escape);
  ASSERT_TRUE(closed("CreateIndexDialog"));
  EXPECT_TRUE(reloadedTo(beforeDismiss + 1, indexes));
}

TEST_F(TableIndexesTest, ListFailuresAndATableWithoutColumnsSaySo) {
  // The details are not valid JSON. One such index is enough to make the whole listing fail.
  toolkit.table("orders")->indexes = {Json{{"name", "broken"}, {"columns", {"id"}}, {"type", "BTREE"},
                                           {"details_json", "{not json"}}};
  // Opened with an empty schema, so the create dialog below has no column to offer. openSheet
  // would wait for idx_a, which is not there.
  showTableIndexesSheet(&window, *client, "orders", {}, ArrowSchema()).ignore();
  auto* indexes = findDescendant<TableIndexes>(dialogNamed("TableIndexesSheet"));
  ASSERT_TRUE(indexes);
  ASSERT_TRUE(testing::pumpUntil([&] { return indexes->indexesResource().hasFailed(); }));
  auto* alert = findDescendant<Alert>(indexes->listView());
  ASSERT_TRUE(alert);
  // Only the presence of a message is checked, not its wording.
  EXPECT_FALSE(alert->text().isEmpty());

  toolkit.table("orders")->indexes.clear();
  indexes->indexesResource().refresh().ignore();
  ASSERT_TRUE(testing::pumpUntil([&] { return dynamic_cast<CenteredText*>(indexes->listView()) != nullptr; }));
  // Once the broken index is gone, a refresh takes the sheet from failed to empty without opening
  // it again.
  EXPECT_EQ(dynamic_cast<CenteredText*>(indexes->listView())->text(), "No indexes");

  testing::click(indexes->addButton());
  auto* dialog = dialogNamed("CreateIndexDialog");
  ASSERT_TRUE(dialog);
  testing::click(buttonWithText(dialog, "Add"));
  auto* failure = findDescendant<FormFailureAlert>(dialog);
  // With no column to choose, "Add" stops in the dialog and no create_index call is made.
  ASSERT_TRUE(testing::pumpUntil([&] { return failure->text() == "Choose a column to index."; }));
  EXPECT_TRUE(host.callsOf("dataset", "create_index").empty());
}

// ---- The viewers' entries

class TableStorageEntriesTest : public TableIndexesTest {
protected:
  void SetUp() override {
    TableIndexesTest::SetUp();
    // Registers the entries before a viewer is created, so that its menus can offer them.
    registerDatasetsStorageEntries();
    // The window becomes the layout's owner on construction, so nothing has to delete it; place
    // adds the viewers to it.
    new QVBoxLayout(&window);
  }
  void TearDown() override {
    // The viewer was given documents, a member of this class, which is destroyed before the base
    // class's window. Left to the window, the viewer would outlive it, so it is deleted here
    // first.
    delete shown_;
    TableIndexesTest::TearDown();
  }
  template <class View>
  View* place(View* view) {
    delete shown_;
    shown_ = view;
    window.layout()->addWidget(view);
    return view;
  }
  // The same as pressing a row's entry, but for a menu button of the viewer that the caller
  // already holds.
  void chooseFromMenu(ShadMenuButton* menu, const QString& entry) {
    testing::click(menu->trigger());
    ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, entry) != nullptr; })) << entry.toStdString();
    testing::click(buttonWithText(&window, entry));
  }
  [[nodiscard]] bool menuHas(ShadMenuButton* menu, const QString& entry) {
    testing::click(menu->trigger());
    // Waits for "Stats..." as the sign that the menu is open, then for it to vanish after Escape,
    // so that a missing entry is really missing and the next press meets no open menu.
    EXPECT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, "Stats...") != nullptr; }));
    const bool has = buttonWithText(&window, entry) != nullptr;
    testing::pressKey(&window, Qt::Key_Escape);
    EXPECT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, "Stats...") == nullptr; }));
    return has;
  }

  DocumentsController documents;
  // A QPointer turns null if the viewer is deleted elsewhere, so the delete in place or TearDown
  // is then harmless.
  QPointer<QWidget> shown_;
};

TEST_F(TableStorageEntriesTest, TheDatasetsViewerImportsAndInspectsBeforeShowingIndexes) {
  auto* viewer = place(new DatasetsViewer(*client, documents, std::nullopt));
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer->rowMenuOf("orders") != nullptr; }));
  testing::click(buttonWithText(viewer, "Import"));
  auto* dialog = dialogNamed("DatasetImportDialogFrame");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(shows(dialog, "Import Table"));
  auto* body = findDescendant<DatasetImportDialog>(dialog);
  pressRow(body->browser(), "", "imports");
  pressRow(body->browser(), "imports", "report.csv");
  // Taken before the import, so the later comparison shows that the viewer loaded its tables again
  // and did not just add a row.
  const auto loads = host.callsOf("dataset", "list_tables").size();
  testing::click(body->importButton());
  ASSERT_TRUE(closed("DatasetImportDialogFrame"));
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer->rowMenuOf("report") != nullptr; }));
  EXPECT_GT(host.callsOf("dataset", "list_tables").size(), loads);

  // The indexes sheet needs the table's schema, which this viewer fetches with inspect first. If
  // that fails, a toast gives the reason, no indexes are listed and no sheet opens.
  host.addTool("dataset", "inspect", testing::HostedTool::replying(std::make_shared<ErrorContent>("table is locked")));
  chooseFromMenu(viewer->rowMenuOf("orders"), "Indexes...");
  ASSERT_TRUE(toastShown("Inspect table failed: table is locked"));
  EXPECT_TRUE(host.callsOf("dataset", "list_indexes").empty());
  EXPECT_EQ(openDialog(&window), nullptr);
}

TEST_F(TableStorageEntriesTest, TheTableViewerImportsExportsAndShowsItsIndexes) {
  auto* viewer = place(new TableViewer(*client, documents, TableViewerParams{.table = "orders"}));
  // The table viewer already holds the schema once it has loaded, and the indexes sheet opened
  // from its menu relies on it.
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer->loadedSchema() != nullptr; }));
  chooseFromMenu(viewer->menuButton(), "Indexes...");
  auto* indexes = findDescendant<TableIndexes>(dialogNamed("TableIndexesSheet"));
  ASSERT_TRUE(indexes);
  ASSERT_TRUE(testing::pumpUntil([&] { return indexes->rowMenuOf("idx_a") != nullptr; }));
  // Each dialog is closed before the next step, since the menu button beneath it has to be pressed
  // again.
  testing::pressKey(openDialog(&window), Qt::Key_Escape);
  ASSERT_TRUE(closed("TableIndexesSheet"));

  EXPECT_TRUE(menuHas(viewer->menuButton(), "Import..."));
  chooseFromMenu(viewer->menuButton(), "Import...");
  auto* dialog = dialogNamed("DatasetImportDialogFrame");
  ASSERT_TRUE(dialog);
  // "Import Data" and not "Import Table": the viewer passes its own table, so the dialog opens to
  // add to it.
  EXPECT_TRUE(shows(dialog, "Import Data"));
  testing::pressKey(openDialog(&window), Qt::Key_Escape);
  ASSERT_TRUE(closed("DatasetImportDialogFrame"));

  testing::click(viewer->exportButton());
  auto* exporter = findDescendant<DatasetExportDialog>(dialogNamed("DatasetExportDialogFrame"));
  ASSERT_TRUE(exporter);
  EXPECT_EQ(exporter->fileNameField()->text(), "orders.parquet");
  testing::pressKey(openDialog(&window), Qt::Key_Escape);
  ASSERT_TRUE(closed("DatasetExportDialogFrame"));

  // An earlier version imports nothing.
  viewer->setSelectedVersion(1);
  // Changing the version needs no wait here, as menuHas opens the menu afresh and waits for it to
  // appear.
  EXPECT_FALSE(menuHas(viewer->menuButton(), "Import..."));
}

}  // namespace
}  // namespace tandrel::studio
