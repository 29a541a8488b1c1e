// The New Table dialog from the datasets viewer's toolbar and the table
// schema sheet with its Add Columns, Drop Columns and Edit Column Metadata
// dialogs, against the test room server's dataset toolkit over real
// sockets, every press and key through the window. The schemas the client
// sends are read back with apache-arrow.

#include "tandrel_studio/rooms/datasets/views/new_table_dialog.h"
#include "tandrel_studio/rooms/datasets/views/table_schema_entries.h"
#include "tandrel_studio/rooms/datasets/views/table_schema_sheet.h"

#include "arrow/type_syntax.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/in_memory/in_memory_table.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/page_views.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/wire/content.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"
#include "tandrel_studio/rooms/datasets/views/schema_editor_test_support.h"
#include "tandrel_studio/rooms/datasets/views/table_viewer.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/shell/shell_test_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

using namespace schema_test;
using shell_test::buttonWithText;
using shell_test::openDialog;

// Creates a table and changes table schemas through their dialogs, checking the widgets, the
// recorded calls and the tables kept by the test toolkit. Tests of the sheet go through
// openSheet(), which waits for the first "inspect" read; an accepted change then closes its
// dialog, makes the sheet read again and calls the change callback counted in `changes`. To
// observe a dialog while it is busy, a test holds the toolkit's answers before pressing the button
// and releases them afterwards. Read counts must be taken before the action whose reload
// reloaded() waits for.
class TableSchemaTest : public testing::RoomClientFixture {
protected:
  // The order of the columns matters because the tests select by row: id is row 0 and not
  // nullable, name is row 1 and carries metadata, tags is row 2 and is a list. The entries are
  // registered before a viewer is built, so that its menu can offer the sheet.
  void SetUp() override {
    registerTableSchemaEntries();
    toolkit.putTable("orders",
                     ArrowSchema({
                         ArrowField("id", parseArrowDataType("int64"), false),
                         ArrowField("name", parseArrowDataType("utf8"), true, ArrowMetadata{{"a", "1"}, {"b", "2"}}),
                         ArrowField("tags", parseArrowDataType("list<item utf8>")),
                     }),
                     {});
    window.resize(1100, 800);
    new QVBoxLayout(&window);
    window.show();
    startClient();
  }
  void TearDown() override {
    // Does nothing in the tests that open only a sheet, where the pointer is still null.
    delete viewer_;
    testing::runQueued();
  }

  // The sheet stays open beneath its own dialogs, so finding an open dialog is not enough; the
  // loop waits until the one found has the wanted name. Null means that it never appeared.
  [[nodiscard]] Dialog* dialogNamed(const QString& name) {
    Dialog* found = nullptr;
    testing::pumpUntil([&] {
      found = openDialog(&window);
      return found && found->objectName() == name;
    });
    return found && found->objectName() == name ? found : nullptr;
  }
  // Looks for this one name among the open dialogs. Waiting for no dialog at all would fail for
  // the edit dialogs, because the sheet under them remains open.
  [[nodiscard]] bool closed(const QString& name) {
    return testing::pumpUntil([&] {
      for (auto* dialog : findDescendants<Dialog>(&window)) {
        if (dialog->isOpen() && dialog->objectName() == name) return false;
      }
      return true;
    });
  }
  // An alert with empty text counts as no failure, so an empty result means that nothing is wrong
  // at the moment.
  [[nodiscard]] static QString alertText(const QWidget* root) {
    for (auto* alert : findDescendants<FormFailureAlert>(root)) {
      if (!alert->text().isEmpty()) return alert->text();
    }
    return {};
  }

  // Opens the sheet of `table` (at `version`) and waits for its schema or its failure.
  TableSchema* openSheet(const std::string& table, std::optional<std::int64_t> version = std::nullopt) {
    // Only the version varies here; the other two parts of the reference stay unset. The callback
    // counts the changes reported by the sheet.
    showTableSchemaSheet(&window, *client, table, DatasetVersionRef{std::nullopt, std::nullopt, version},
                         [this] { ++changes; })
        .ignore();
    auto* sheet = dialogNamed(QStringLiteral("TableSchemaSheet"));
    auto* schema = sheet ? findDescendant<TableSchema>(sheet) : nullptr;
    // Loading also ends on failure, so a returned schema may have no schemaView(); callers check
    // for that. Null is returned when the sheet itself did not open.
    if (schema) testing::pumpUntil([&] { return !schema->schemaResource().isLoading(); });
    return schema;
  }
  // Waits for the sheet's next schema read after `reads` reads.
  [[nodiscard]] bool reloaded(TableSchema* schema, std::size_t reads) {
    // The old view is still there right after a change, so the read count must have grown as well.
    // Taking `reads` after the action could miss the reload and wait in vain.
    return testing::pumpUntil([&] {
      return host.callsOf("dataset", "inspect").size() > reads && !schema->schemaResource().isLoading() &&
             schema->schemaView() != nullptr;
    });
  }
  // Selects the rows of `first` to `last` in the schema grid with the pointer.
  void selectRows(TableSchema* schema, std::int64_t first, std::int64_t last) {
    auto* table = schema->schemaView()->table();
    // The grid's view may come later than the schema, and there is nothing to click before it is
    // visible.
    ASSERT_TRUE(testing::pumpUntil([&] { return table->view() && table->view()->isVisible(); }));
    auto& grid = table->view()->table();
    // Cell rectangles are read directly below, so the layout must be up to date first.
    grid.ensureLayout();
    const auto centre = [&](std::int64_t row) { return grid.cellRectInViewport({0, row}).center().toPoint(); };
    testing::click(grid.viewport(), Qt::LeftButton, {}, centre(first));
    // Shift extends the selection from the first row clicked; for a single row the plain click is
    // enough.
    if (last != first) testing::click(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(last));
    // Both ends are included: rows 1 to 2 must give 2 selected columns. `first` must not be
    // greater than `last`.
    ASSERT_TRUE(testing::pumpUntil([&] { return schema->selectedColumns().size() == std::size_t(last - first + 1); }));
  }
  // Reads the server's own table, so it shows what a change really did, whatever the sheet
  // displays. The table must exist.
  [[nodiscard]] std::vector<std::string> fieldNames(const std::string& table) {
    std::vector<std::string> names;
    for (const auto& field : toolkit.table(table)->schema.fields()) names.push_back(field.name());
    return names;
  }

  testing::TestDatasetToolkit toolkit{host};
  DocumentsController documents;
  QWidget window;
  QPointer<DatasetsViewer> viewer_;
  int changes = 0;
};

// Composes three columns partly in the form and partly as type text, then checks the result three
// times: in the toolkit's table, in the viewer's list and in the bytes that were sent.
TEST_F(TableSchemaTest, NewTableCreatesTheComposedSchemaAndReloadsTheList) {
  viewer_ = new DatasetsViewer(*client, documents, std::nullopt);
  window.layout()->addWidget(viewer_);
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer_->rowOf("orders") != nullptr; }));
  testing::click(buttonWithText(viewer_, QStringLiteral("New Table")));
  auto* dialog = dialogNamed(QStringLiteral("NewTableDialog"));
  ASSERT_TRUE(dialog);
  auto* editor = findDescendant<ArrowSchemaEditor>(dialog);
  EXPECT_EQ(columnNames(editor), std::vector<std::string>{"id"});
  // The compression choice is not offered here, unlike in the Add Columns dialog.
  EXPECT_TRUE(shown<QWidget>(editor->content(), QStringLiteral("SchemaCompressionSelect")).empty());

  // A blank name is refused before anything is sent.
  auto* create = buttonWithText(dialog, QStringLiteral("Create"));
  testing::click(create);
  ASSERT_TRUE(testing::pumpUntil([&] { return !alertText(dialog).isEmpty(); }));
  EXPECT_EQ(alertText(dialog), "Table name is required");

  auto* name = findDescendant<TextFormField>(dialog)->lineEdit();
  testing::type(name, QStringLiteral("vectors"));
  // A vector column as type text, a list of structs and a nullable flag in form mode.
  testing::click(editor->addColumnButton());
  // Two presses add two columns after the initial id, so rows[1] becomes tags and rows[2] becomes
  // embedding.
  testing::click(editor->addColumnButton());
  auto rows = columnRows(editor);
  retype(shown<QLineEdit>(rows[1], QStringLiteral("SchemaFieldName")).front(), QStringLiteral("tags"));
  chooseType(shown<SearchableSelect>(rows[1], QStringLiteral("SchemaTypeSelect")).front(), QStringLiteral("list"));
  // Choosing a type rebuilds the editor and deletes its widgets, so the rows are fetched again
  // after each choice; the old pointers are dead.
  rows = columnRows(editor);
  // Within a row, the column's own select comes first and nested ones follow. Once tags is a list,
  // index 1 is the type of its items.
  chooseType(shown<SearchableSelect>(rows[1], QStringLiteral("SchemaTypeSelect"))[1], QStringLiteral("struct"));
  rows = columnRows(editor);
  // The same order holds for names: index 0 is tags itself and index 1 is the field inside the new
  // struct.
  retype(shown<QLineEdit>(rows[1], QStringLiteral("SchemaFieldName"))[1], QStringLiteral("label"));
  retype(shown<QLineEdit>(rows[2], QStringLiteral("SchemaFieldName")).front(), QStringLiteral("embedding"));
  // Turns the form's columns into one line of type text each, so the nested widgets give way to
  // exactly three inputs.
  testing::click(findDescendant<ArrowSchemaAdvancedModeSwitch>(dialog)->toggle());
  auto texts = shown<QLineEdit>(editor->content(), QStringLiteral("SchemaTypeText"));
  ASSERT_EQ(texts.size(), 3u);
  // The struct's field was only named, so utf8 is the type a new field starts with.
  EXPECT_EQ(texts[1]->text(), "list<item struct<label utf8>>");
  retype(texts[2], QStringLiteral("fixed_size_list[1536]<item float32 not null>"));
  // Switching back reads the typed text into the form again; the nullable box used next is found
  // there.
  testing::click(findDescendant<ArrowSchemaAdvancedModeSwitch>(dialog)->toggle());
  rows = columnRows(editor);
  // The first box in the row belongs to id itself. The click clears it, which gives "id int64 not
  // null" below.
  testing::click(shown<QCheckBox>(rows[0], QStringLiteral("SchemaFieldNullable")).front());

  // Taken before Create, so that the later comparison shows a new list request and not an earlier
  // one.
  const auto listed = host.callsOf("dataset", "list_tables").size();
  testing::click(buttonWithText(dialog, QStringLiteral("Create")));
  ASSERT_TRUE(closed(QStringLiteral("NewTableDialog")));
  ASSERT_TRUE(toolkit.table("vectors"));
  // Only "not null" is written out; a column without it is nullable, as tags and embedding are
  // here.
  EXPECT_EQ(formatArrowSchema(toolkit.table("vectors")->schema),
            "id int64 not null,\ntags list<item struct<label utf8>>,\nembedding fixed_size_list[1536]<item float32 not null>");
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer_->rowOf("vectors") != nullptr; }));
  EXPECT_GT(host.callsOf("dataset", "list_tables").size(), listed);

  // The bytes as apache-arrow reads them.
  const auto call = host.callsOf("dataset", "create_table").back();
  // The table is created by a streamed request whose first chunk carries the name in its headers
  // and the schema as its data.
  ASSERT_FALSE(call->requestChunks().empty());
  const auto* start = contentAs<BinaryContent>(call->requestChunks().front());
  ASSERT_TRUE(start);
  EXPECT_EQ(start->headers()["name"], "vectors");
  const Json fields = arrowPeerFields(start->data());
  ASSERT_EQ(fields.size(), 3u) << fields.dump();
  EXPECT_EQ(fields[0]["name"], "id");
  EXPECT_EQ(fields[0]["nullable"], false);
  // Follows the nesting of list<item struct<label utf8>>: the list's only child is item, and the
  // struct's field label is a child of that.
  EXPECT_EQ(fields[1]["children"][0]["name"], "item");
  EXPECT_EQ(fields[1]["children"][0]["children"][0]["name"], "label");
  EXPECT_EQ(fields[1]["children"][0]["children"][0]["nullable"], true);
  EXPECT_EQ(fields[2]["type"], "FixedSizeList[1536]<Float32>");
  // The "not null" stood inside the angle brackets, so it belongs to the vector's item and not to
  // the column.
  EXPECT_EQ(fields[2]["children"][0]["nullable"], false);
}

TEST_F(TableSchemaTest, NewTableRefusalsKeepTheDialogAndItsDrafts) {
  testing::runQueued();
  // Counted before the viewer exists, so the wait below ends with the request this viewer makes.
  const auto listed = host.callsOf("dataset", "list_tables").size();
  viewer_ = new DatasetsViewer(*client, documents, std::nullopt);
  window.layout()->addWidget(viewer_);
  ASSERT_TRUE(testing::pumpUntil([&] { return host.callsOf("dataset", "list_tables").size() > listed; }));
  testing::click(buttonWithText(viewer_, QStringLiteral("New Table")));
  auto* dialog = dialogNamed(QStringLiteral("NewTableDialog"));
  ASSERT_TRUE(dialog);
  auto* editor = findDescendant<ArrowSchemaEditor>(dialog);
  testing::type(findDescendant<TextFormField>(dialog)->lineEdit(), QStringLiteral("t"));
  // A switch that fails shows its error in the dialog.
  chooseType(shown<SearchableSelect>(columnRows(editor)[0], QStringLiteral("SchemaTypeSelect")).front(),
             QStringLiteral("decimal128"));
  // Scale is an input in the details of the decimal type, so it can be found only after the type
  // was chosen.
  retype(input(columnRows(editor)[0], QStringLiteral("Scale")), QStringLiteral("-1"));
  // Leaving the form needs the type written as text, which fails for a scale of -1; the form and
  // its draft therefore stay.
  testing::click(findDescendant<ArrowSchemaAdvancedModeSwitch>(dialog)->toggle());
  ASSERT_TRUE(testing::pumpUntil([&] { return !alertText(dialog).isEmpty(); }));
  EXPECT_EQ(alertText(dialog), "scale must be a non-negative integer");
  // Create meets the same bad scale, so the message must still be the same and no request may go
  // out.
  testing::click(buttonWithText(dialog, QStringLiteral("Create")));
  testing::runQueued();
  EXPECT_EQ(alertText(dialog), "scale must be a non-negative integer");
  // No columns at all.
  testing::click(shown<QPushButton>(columnRows(editor)[0], QStringLiteral("SchemaFieldRemove")).front());
  testing::click(buttonWithText(dialog, QStringLiteral("Create")));
  // Waits for this exact text, because the message about the scale may still be showing and any
  // non-empty alert would end the wait too early.
  ASSERT_TRUE(testing::pumpUntil([&] { return alertText(dialog) == "At least one column is required"; }));
  EXPECT_TRUE(host.callsOf("dataset", "create_table").empty());
  EXPECT_TRUE(dialog->isOpen());
  // Cancel closes and the list reloads even so.
  const auto before = host.callsOf("dataset", "list_tables").size();
  testing::click(buttonWithText(dialog, QStringLiteral("Cancel")));
  ASSERT_TRUE(closed(QStringLiteral("NewTableDialog")));
  EXPECT_TRUE(testing::pumpUntil([&] { return host.callsOf("dataset", "list_tables").size() > before; }));
}

// Covers the latest version, where the buttons depend on the selection: dropping needs at least
// one column, editing metadata exactly one.
TEST_F(TableSchemaTest, SheetShowsTheSchemaAndEnablesActionsBySelection) {
  auto* schema = openSheet("orders");
  ASSERT_TRUE(schema && schema->schemaView());
  bool described = false;
  for (auto* label : openDialog(&window)->findChildren<QLabel*>()) {
    // The parts are separated by bullets, and unset values appear as their defaults: main, default
    // namespace and latest.
    described |= label->text() == "branch: main \u2022 namespace: default namespace \u2022 version: latest";
  }
  EXPECT_TRUE(described);
  auto* table = schema->schemaView()->table();
  ASSERT_EQ(table->rowCount(), 3);
  // Cells are addressed by row and then column. Column 3 shows the metadata, joined by commas, and
  // column 2 whether the field is nullable.
  EXPECT_EQ(table->cellText(1, 3), "a: 1, b: 2");
  EXPECT_EQ(table->cellText(0, 2), "No");
  EXPECT_TRUE(schema->addColumnsButton()->isEnabled());
  EXPECT_FALSE(schema->dropColumnsButton()->isEnabled());
  EXPECT_FALSE(schema->editMetadataButton()->isEnabled());
  EXPECT_TRUE(schema->copyButton()->isEnabled());
  EXPECT_FALSE(schema->historicalLabel());

  // Two columns can be dropped together but have no single set of metadata to edit, so only the
  // drop button becomes available.
  selectRows(schema, 1, 2);
  EXPECT_EQ(schema->selectedColumnsInEffect(), (std::vector<std::string>{"name", "tags"}));
  EXPECT_TRUE(schema->dropColumnsButton()->isEnabled());
  EXPECT_FALSE(schema->editMetadataButton()->isEnabled());
  // The plain click replaces the earlier range, which leaves one column and enables editing.
  selectRows(schema, 1, 1);
  EXPECT_TRUE(schema->editMetadataButton()->isEnabled());

  testing::click(schema->copyButton());
  // The copied text has names, types and "not null" but no metadata: the entries a and b of name
  // do not appear.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "id int64 not null,\nname utf8,\ntags list<item utf8>");
}

TEST_F(TableSchemaTest, HistoricalSheetOnlyCopies) {
  auto* schema = openSheet("orders", 1);
  ASSERT_TRUE(schema && schema->schemaView());
  // The version goes out with the read itself, so the service and not the sheet picks the schema.
  EXPECT_EQ(host.callsOf("dataset", "inspect").back()->arguments()["json"]["version"], 1);
  ASSERT_TRUE(schema->historicalLabel());
  EXPECT_EQ(schema->historicalLabel()->text(), "Historical view");
  // One selected row would enable both dropping and editing in the latest version. With it in
  // place, the disabled buttons can only be due to the version.
  selectRows(schema, 0, 0);
  EXPECT_FALSE(schema->addColumnsButton()->isEnabled());
  EXPECT_FALSE(schema->dropColumnsButton()->isEnabled());
  EXPECT_FALSE(schema->editMetadataButton()->isEnabled());
  EXPECT_TRUE(schema->copyButton()->isEnabled());
}

// The sheet opens even for a table that does not exist. The error takes the place of the grid, and
// without a schema there is no copy button either.
TEST_F(TableSchemaTest, AFailedReadShowsItsAlert) {
  auto* schema = openSheet("missing");
  ASSERT_TRUE(schema);
  auto* alert = dynamic_cast<Alert*>(schema->contentView());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->text(), "table not found: missing");
  EXPECT_FALSE(schema->copyButton());
}

// First a drop that succeeds while its answer is held back, then one the service refuses; only the
// first may count as a change.
TEST_F(TableSchemaTest, DropColumnsSendsOnceWhileBusyAndEmptiesTheSelection) {
  auto* schema = openSheet("orders");
  ASSERT_TRUE(schema && schema->schemaView());
  selectRows(schema, 1, 2);
  testing::click(schema->dropColumnsButton());
  auto* dialog = dialogNamed(QStringLiteral("DropColumnsDialog"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(findDescendant<QLabel>(dialog, QStringLiteral("DropColumnsQuestion"))->text(),
            "Drop name, tags from orders? This cannot be undone.");

  // The request arrives but its answer waits, which keeps the dialog busy long enough to press the
  // button a second time.
  toolkit.holdAnswers("drop_columns");
  // Taken before the drop, because the reload can begin as soon as the answer is released.
  const auto reads = host.callsOf("dataset", "inspect").size();
  auto* drop = buttonWithText(dialog, QStringLiteral("Drop"));
  testing::click(drop);
  ASSERT_TRUE(testing::pumpUntil([&] { return toolkit.heldAnswers("drop_columns") == 1; }));
  EXPECT_FALSE(drop->isEnabled());
  testing::click(drop);
  testing::runQueued();
  // The second press sent nothing: the queue has run and there is still only the first request.
  EXPECT_EQ(toolkit.heldAnswers("drop_columns"), 1u);
  EXPECT_EQ(host.callsOf("dataset", "drop_columns").back()->arguments()["json"]["columns"].dump(),
            R"(["name","tags"])");
  toolkit.releaseAnswers("drop_columns");
  ASSERT_TRUE(closed(QStringLiteral("DropColumnsDialog")));
  ASSERT_TRUE(reloaded(schema, reads));
  EXPECT_EQ(fieldNames("orders"), std::vector<std::string>{"id"});
  // The selected names no longer exist in the table, so keeping them would offer the user another
  // drop of missing columns.
  EXPECT_TRUE(schema->selectedColumns().empty());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(schema->schemaView()->table()->rowCount(), 1);

  // A refusal stays in the dialog and the button comes back.
  host.addTool("dataset", "drop_columns",
               testing::HostedTool::replying(std::make_shared<ErrorContent>("columns are in use")));
  // After the first drop id is the only column left, so it is row 0.
  selectRows(schema, 0, 0);
  testing::click(schema->dropColumnsButton());
  dialog = dialogNamed(QStringLiteral("DropColumnsDialog"));
  ASSERT_TRUE(dialog);
  testing::click(buttonWithText(dialog, QStringLiteral("Drop")));
  // The replaced tool answers with an error, whose text is shown in the dialog itself.
  ASSERT_TRUE(testing::pumpUntil([&] { return alertText(dialog) == "columns are in use"; }));
  EXPECT_TRUE(buttonWithText(dialog, QStringLiteral("Drop"))->isEnabled());
  EXPECT_TRUE(dialog->isOpen());
  // A refused drop leaves the selection as it was, so the same attempt can be repeated, and the
  // change callback is not called again.
  EXPECT_EQ(schema->selectedColumns(), std::vector<std::string>{"id"});
  EXPECT_EQ(changes, 1);
}

TEST_F(TableSchemaTest, AddColumnsSendsTheEditorsSchemaOnce) {
  auto* schema = openSheet("orders");
  ASSERT_TRUE(schema && schema->schemaView());
  testing::click(schema->addColumnsButton());
  auto* dialog = dialogNamed(QStringLiteral("AddColumnsDialog"));
  ASSERT_TRUE(dialog);
  auto* editor = findDescendant<ArrowSchemaEditor>(dialog);
  EXPECT_EQ(columnNames(editor), std::vector<std::string>{"new_column"});

  // Nothing to add: refused in the dialog, nothing sent.
  scrollToRightEnd(editor);
  // The remove button stands at the right end of the row, so the editor has to be scrolled before
  // the pointer can reach it.
  testing::click(shown<QPushButton>(columnRows(editor)[0], QStringLiteral("SchemaFieldRemove")).front());
  testing::click(buttonWithText(dialog, QStringLiteral("Save")));
  ASSERT_TRUE(testing::pumpUntil([&] { return alertText(dialog) == "At least one column is required"; }));
  EXPECT_TRUE(host.callsOf("dataset", "add_columns").empty());

  // The draft was emptied above, so the column added here is row 0.
  testing::click(editor->addColumnButton());
  auto rows = columnRows(editor);
  retype(shown<QLineEdit>(rows[0], QStringLiteral("SchemaFieldName")).front(), QStringLiteral("score"));
  chooseType(shown<SearchableSelect>(rows[0], QStringLiteral("SchemaTypeSelect")).front(), QStringLiteral("map"));
  // The type choice rebuilt the editor, so the row has to be fetched again before its compression
  // select is used.
  rows = columnRows(editor);
  // With an empty search nothing is typed and the option is picked from the full list.
  choose(shown<SearchableSelect>(rows[0], QStringLiteral("SchemaCompressionSelect")).front(), QStringLiteral("zstd"),
         {});

  // Holding the answer makes the busy state visible, so the second press on Save can be shown to
  // send nothing.
  toolkit.holdAnswers("add_columns");
  const auto reads = host.callsOf("dataset", "inspect").size();
  auto* save = buttonWithText(dialog, QStringLiteral("Save"));
  testing::click(save);
  ASSERT_TRUE(testing::pumpUntil([&] { return toolkit.heldAnswers("add_columns") == 1; }));
  EXPECT_FALSE(save->isEnabled());
  testing::click(save);
  testing::runQueued();
  EXPECT_EQ(toolkit.heldAnswers("add_columns"), 1u);
  toolkit.releaseAnswers("add_columns");
  ASSERT_TRUE(closed(QStringLiteral("AddColumnsDialog")));
  ASSERT_TRUE(reloaded(schema, reads));
  EXPECT_EQ(changes, 1);
  // The new column is appended after the three that were there, which makes it row 3 in the sheet.
  EXPECT_EQ(fieldNames("orders"), (std::vector<std::string>{"id", "name", "tags", "score"}));
  // The compression choice is stored as ordinary field metadata, so it turns up in the metadata
  // column.
  EXPECT_EQ(schema->schemaView()->table()->cellText(3, 3), "lance-encoding:compression: zstd");

  const auto call = host.callsOf("dataset", "add_columns").back();
  // Here the schema travels as a single binary input and not as the chunks of a stream, as it does
  // when a table is created.
  const auto* sent = contentAs<BinaryContent>(call->input());
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->headers()["content_type"], "application/vnd.apache.arrow.stream");
  const Json fields = arrowPeerFields(sent->data());
  // Only the new column is sent, not the table's whole schema.
  ASSERT_EQ(fields.size(), 1u) << fields.dump();
  EXPECT_EQ(fields[0]["name"], "score");
  EXPECT_EQ(fields[0]["metadata"].dump(), R"({"lance-encoding:compression":"zstd"})");
  // Arrow stores a map as a list of structs: one child, which may not be null, holding a key that
  // may not be null and a value.
  const Json entries = fields[0]["children"][0];
  EXPECT_EQ(entries["name"], "entries");
  EXPECT_EQ(entries["nullable"], false);
  EXPECT_EQ(entries["children"][0]["name"], "key");
  EXPECT_EQ(entries["children"][0]["nullable"], false);
  EXPECT_EQ(entries["children"][1]["name"], "value");
}

TEST_F(TableSchemaTest, AddColumnsRefusedByTheServiceKeepsTheDrafts) {
  auto* schema = openSheet("orders");
  ASSERT_TRUE(schema && schema->schemaView());
  testing::click(schema->addColumnsButton());
  auto* dialog = dialogNamed(QStringLiteral("AddColumnsDialog"));
  ASSERT_TRUE(dialog);
  auto* editor = findDescendant<ArrowSchemaEditor>(dialog);
  // The name is valid by itself and clashes only with a column of the table, so the refusal comes
  // from the service.
  retype(shown<QLineEdit>(columnRows(editor)[0], QStringLiteral("SchemaFieldName")).front(), QStringLiteral("name"));
  testing::click(buttonWithText(dialog, QStringLiteral("Save")));
  ASSERT_TRUE(testing::pumpUntil([&] { return alertText(dialog) == "column exists: name"; }));
  EXPECT_TRUE(buttonWithText(dialog, QStringLiteral("Save"))->isEnabled());
  // The draft survives the refusal, so the user can correct the name and save again.
  EXPECT_EQ(columnNames(editor), std::vector<std::string>{"name"});
  EXPECT_EQ(changes, 0);
}

TEST_F(TableSchemaTest, EditMetadataChecksEntriesAndSendsTheWholeMap) {
  auto* schema = openSheet("orders");
  ASSERT_TRUE(schema && schema->schemaView());
  selectRows(schema, 1, 1);
  testing::click(schema->editMetadataButton());
  auto* dialog = dialogNamed(QStringLiteral("EditColumnMetadataDialog"));
  ASSERT_TRUE(dialog);
  // Looked up afresh on each call, because the number of rows changes as entries are added and
  // removed.
  const auto keys = [&] { return shown<QLineEdit>(dialog, QStringLiteral("MetadataKey")); };
  const auto values = [&] { return shown<QLineEdit>(dialog, QStringLiteral("MetadataValue")); };
  ASSERT_EQ(keys().size(), 2u);
  EXPECT_EQ(keys()[0]->text(), "a");
  EXPECT_EQ(values()[1]->text(), "2");
  EXPECT_EQ(keys()[0]->placeholderText(), "key");

  testing::click(buttonWithText(dialog, QStringLiteral("Add Metadata")));
  ASSERT_EQ(keys().size(), 3u);
  // Differs from the existing key a only by its outer spaces, so the refusal shows that keys are
  // trimmed before they are compared.
  testing::type(keys()[2], QStringLiteral(" a "));
  testing::type(values()[2], QStringLiteral("3"));
  testing::click(buttonWithText(dialog, QStringLiteral("Save")));
  ASSERT_TRUE(testing::pumpUntil([&] { return alertText(dialog) == "Duplicate metadata key: a"; }));
  EXPECT_TRUE(host.callsOf("dataset", "update_column_metadata").empty());
  // Typing clears the error.
  retype(keys()[2], QStringLiteral("c"));
  // Checked without pumping: the message is gone as soon as the key has been edited.
  EXPECT_TRUE(alertText(dialog).isEmpty());

  toolkit.holdAnswers("update_column_metadata");
  const auto reads = host.callsOf("dataset", "inspect").size();
  auto* save = buttonWithText(dialog, QStringLiteral("Save"));
  testing::click(save);
  ASSERT_TRUE(testing::pumpUntil([&] { return toolkit.heldAnswers("update_column_metadata") == 1; }));
  testing::click(save);
  testing::runQueued();
  EXPECT_EQ(toolkit.heldAnswers("update_column_metadata"), 1u);
  // The service receives the full list in the order of the rows, including a and b, which were not
  // touched. Sending c alone would not state that they are to be kept.
  EXPECT_EQ(host.callsOf("dataset", "update_column_metadata").back()->arguments()["json"]["metadata"].dump(),
            R"([{"key":"a","value":"1"},{"key":"b","value":"2"},{"key":"c","value":"3"}])");
  toolkit.releaseAnswers("update_column_metadata");
  ASSERT_TRUE(closed(QStringLiteral("EditColumnMetadataDialog")));
  ASSERT_TRUE(reloaded(schema, reads));
  EXPECT_TRUE(schema->selectedColumns().empty());
  EXPECT_EQ(schema->schemaView()->table()->cellText(1, 3), "a: 1, b: 2, c: 3");
  EXPECT_EQ(changes, 1);

  // Removing every row leaves one empty row; saving it sends an empty list.
  selectRows(schema, 1, 1);
  testing::click(schema->editMetadataButton());
  dialog = dialogNamed(QStringLiteral("EditColumnMetadataDialog"));
  ASSERT_TRUE(dialog);
  // Removes the first row until one blank row remains. With a, b and c, two presses leave c alone;
  // the count is then 1 but its key is not empty, so a third press follows and leaves the blank
  // row.
  while (keys().size() > 1 || !keys()[0]->text().isEmpty()) {
    testing::click(shown<QPushButton>(dialog, QStringLiteral("MetadataRemove")).front());
  }
  testing::click(buttonWithText(dialog, QStringLiteral("Save")));
  ASSERT_TRUE(closed(QStringLiteral("EditColumnMetadataDialog")));
  // The blank row is left out instead of being refused or sent as an empty key, so this is the way
  // to clear a column's metadata.
  EXPECT_EQ(host.callsOf("dataset", "update_column_metadata").back()->arguments()["json"]["metadata"].dump(), "[]");
}

TEST_F(TableSchemaTest, ViewerMenusOfferTheSheet) {
  viewer_ = new DatasetsViewer(*client, documents, std::nullopt);
  window.layout()->addWidget(viewer_);
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer_->rowMenuOf("orders") != nullptr; }));
  testing::click(viewer_->rowMenuOf("orders")->trigger());
  ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, QStringLiteral("Schema...")) != nullptr; }));
  testing::click(buttonWithText(&window, QStringLiteral("Schema...")));
  auto* sheet = dialogNamed(QStringLiteral("TableSchemaSheet"));
  ASSERT_TRUE(sheet);
  auto* schema = findDescendant<TableSchema>(sheet);
  ASSERT_TRUE(testing::pumpUntil([&] { return schema->schemaView() != nullptr; }));
  // A row of the list knows no version, so null goes out and the sheet shows the latest schema.
  EXPECT_EQ(host.callsOf("dataset", "inspect").back()->arguments()["json"].dump(),
            R"({"table":"orders","namespace":null,"branch":null,"version":null})");
}

TEST_F(TableSchemaTest, TableViewerMenuOpensTheSheetAtItsVersionAndRefreshesAfterAChange) {
  toolkit.insertRows("orders", {});
  struct Case {
    std::optional<std::int64_t> version;
    bool historical;
  };
  // An explicit version opens a historical sheet, an unset one the latest. Only the second case
  // changes the table, and it comes last.
  for (const auto& c : {Case{1, true}, Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.historical);
    TableViewerParams params;
    params.table = "orders";
    params.initialVersion = c.version;
    auto* viewer = new TableViewer(*client, documents, std::move(params));
    window.layout()->addWidget(viewer);
    ASSERT_TRUE(testing::pumpUntil([&] { return viewer->loadedSchema() != nullptr; }));
    testing::click(viewer->menuButton()->trigger());
    ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, QStringLiteral("Schema...")) != nullptr; }));
    testing::click(buttonWithText(&window, QStringLiteral("Schema...")));
    auto* sheet = dialogNamed(QStringLiteral("TableSchemaSheet"));
    ASSERT_TRUE(sheet);
    auto* schema = findDescendant<TableSchema>(sheet);
    ASSERT_TRUE(testing::pumpUntil([&] { return schema->schemaView() != nullptr; }));
    // An unset version must be sent as null, which is what a default-constructed Json stands for.
    EXPECT_EQ(host.callsOf("dataset", "inspect").back()->arguments()["json"]["version"],
              c.version ? Json(*c.version) : Json());
    EXPECT_EQ(schema->historicalLabel() != nullptr, c.historical);
    if (!c.historical) {
      // Taken before the drop, so that only a refresh caused by the change can satisfy the wait
      // below.
      const auto refreshes = viewer->refreshCount();
      // Row 2 is tags, the last of the three seeded columns.
      selectRows(schema, 2, 2);
      testing::click(schema->dropColumnsButton());
      auto* drop = dialogNamed(QStringLiteral("DropColumnsDialog"));
      ASSERT_TRUE(drop);
      testing::click(buttonWithText(drop, QStringLiteral("Drop")));
      ASSERT_TRUE(closed(QStringLiteral("DropColumnsDialog")));
      // The sheet has reported the change back to the table viewer that opened it, which then
      // refreshes.
      EXPECT_TRUE(testing::pumpUntil([&] { return viewer->refreshCount() > refreshes; }));
    }
    // The sheet is closed before its viewer is deleted. Both must be gone before the next case,
    // which looks for its menu entry and its sheet in the same window.
    sheet->dismiss();
    ASSERT_TRUE(closed(QStringLiteral("TableSchemaSheet")));
    delete viewer;
  }
}

}  // namespace
}  // namespace tandrel::studio
