// The schema editor in its dialogs, against an in-process room whose dataset
// toolkit holds the loopback platform's tables and a table "events" with a
// rich schema and two versions: the New Table dialog with three columns of
// different kinds, a list of structs open in its details and a vector; the
// dictionary and union dialogs; advanced mode with type text; a validation
// error; the Add Columns dialog with its compression select open; the schema
// sheet at the latest version and at v1, its Drop Columns question and the
// metadata dialog. Presses and keys go through the window, as a user's do.

#include "gallery_page.h"

#include "arrow/type_syntax.h"
#include "async/event_loop.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/in_memory/in_memory_table.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/searchable_select.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/window_input.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/rooms/datasets/arrow_type_drafts.h"
#include "tandrel_studio/rooms/datasets/views/arrow_schema_editor.h"
#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"
#include "tandrel_studio/rooms/datasets/views/table_schema_entries.h"
#include "tandrel_studio/rooms/datasets/views/table_schema_sheet.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tools/loopback_platform/room_fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using studio::ArrowSchemaEditor;
using studio::DatasetsViewer;
using studio::SearchableSelect;

// Drives the schema editor with simulated presses and keys against one shared in-process room.
// Each view puts a DatasetsViewer on that room, and its action runs step by step: press, pump the
// event loop until the result shows or the time is up, then look up the next widgets. A timeout is
// not reported, so what follows must cope with a missing widget. Rows are looked up again after a
// type is chosen instead of being kept. Small helpers for buttons, rows and selects build up to
// whole steps such as composing a table or opening the schema sheet.
void schemaPagePump(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Members are declared in the order they depend on each other: the host takes the server and the
// toolkit takes the host. The client comes after them, so it is also destroyed before them.
struct SchemaGalleryRoom {
  SchemaGalleryRoom() {
    // Set before the client starts, so the greeting is ready when its connection arrives.
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    studio::registerTableSchemaEntries();
    loopback::seedDatasetNamespaces(toolkit);
    toolkit.putTable(
        "events",
        ArrowSchema({
            ArrowField("id", parseArrowDataType("int64"), false),
            ArrowField("name", parseArrowDataType("utf8"), true,
                       ArrowMetadata{{"description", "display name"}, {"lance-encoding:compression", "zstd"}}),
            ArrowField("occurred_at", parseArrowDataType("timestamp[us, \"UTC\"]")),
            ArrowField("embedding", parseArrowDataType("fixed_size_list[1536]<item float32 not null>")),
            ArrowField("payload", parseArrowDataType("struct<kind utf8, score float64, tags list<item utf8>>")),
        }),
        {});
    // An insert without rows, which gives the table a version after the first while its schema
    // stays the same.
    toolkit.insertRows("events", {});
    // The lambda captures `this`, so the struct must stay at one address. It is built on the heap
    // and not moved.
    client = std::make_unique<RoomClient>(
        [this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = client->start();
    // Blocks the constructor until the client has started, for at most five seconds, and goes on
    // either way.
    schemaPagePump([&] { return started.isDone(); });
  }

  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestDatasetToolkit toolkit{host};
  std::unique_ptr<RoomClient> client;
  studio::DocumentsController documents;
};

// Shared by the views, so a change that one view commits would be seen by those after it.
std::unique_ptr<SchemaGalleryRoom> gSchemaRoom;

// Builds the room on first use, so the first view shown pays for the start and later ones reuse
// it.
SchemaGalleryRoom& schemaRoom() {
  if (!gSchemaRoom) {
    gSchemaRoom = std::make_unique<SchemaGalleryRoom>();
    // Qt runs this while the application object is being destroyed. Left to static destruction,
    // the room would go only after the application. The routine is a plain function pointer, so
    // the lambda captures nothing and works on the global.
    qAddPostRoutine([] {
      // The client goes first, while server and toolkit still exist. The drain then runs the work
      // its closing left queued, before the rest is destroyed and drained in turn.
      gSchemaRoom->client.reset();
      async::drainMicrotasks();
      gSchemaRoom.reset();
      async::drainMicrotasks();
    });
  }
  return *gSchemaRoom;
}

QWidget* schemaPageViewer(QWidget*) {
  auto& room = schemaRoom();
  return new DatasetsViewer(*room.client, room.documents, std::nullopt);
}

// The cast is unchecked, so `view` must be the very widget that schemaPageViewer returned.
DatasetsViewer& schemaPageViewerIn(QWidget* view) { return *static_cast<DatasetsViewer*>(view); }

// Does not stop at the first match: with several dialogs open, the last one in search order is
// returned. Steps that open a dialog from the schema sheet therefore wait for its object name
// before using it.
studio::Dialog* schemaPageDialog(QWidget* view) {
  studio::Dialog* found = nullptr;
  for (auto* dialog : studio::findDescendants<studio::Dialog>(view->window())) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

// Matches the text or the accessible name, so icon buttons can be found too, and skips hidden
// ones. A null root gives null, which lets callers pass the result of a failed dialog lookup
// straight in.
QPushButton* schemaPageButton(QWidget* root, const QString& text) {
  if (!root) return nullptr;
  for (auto* button : root->findChildren<QPushButton*>()) {
    if ((button->text() == text || button->accessibleName() == text) && button->isVisible()) return button;
  }
  return nullptr;
}

// Returns matches in search order, and callers pick by index from that order. Visibility is judged
// relative to the window, so widgets hidden by a parent inside it are left out. A null root gives
// an empty vector.
template <class W>
std::vector<W*> schemaPageShown(const QWidget* root, const QString& name) {
  std::vector<W*> found;
  if (!root) return found;
  for (auto* widget : studio::findDescendants<W>(root)) {
    if (widget->objectName() == name && widget->isVisibleTo(root->window())) found.push_back(widget);
  }
  return found;
}

std::vector<QWidget*> schemaPageRows(ArrowSchemaEditor* editor) {
  std::vector<QWidget*> rows;
  for (auto* row : schemaPageShown<QWidget>(editor->content(), QStringLiteral("SchemaFieldRow"))) {
    // Keeps only rows that sit directly in the grid. Rows of nested fields are left out, so an
    // index here is a column number.
    if (row->parentWidget() && row->parentWidget()->objectName() == QLatin1String("SchemaGrid")) rows.push_back(row);
  }
  return rows;
}

// Selects all, deletes and types, because key presses make a line edit report a user's edit, which
// setText would not do in full: textEdited is emitted only for the former.
void schemaPageRetype(QLineEdit* edit, const QString& text) {
  if (!edit) return;
  testing::pressKey(edit, Qt::Key_A, Qt::ControlModifier);
  testing::pressKey(edit, Qt::Key_Backspace);
  testing::type(edit, text);
}

// Opens the select and presses the option `value` (found by searching
// `search`); `keepOpen` leaves the list open for the picture.
void schemaPageChoose(SearchableSelect* select, const QString& value, const QString& search, bool keepOpen = false) {
  if (!select) return;
  testing::click(select->button());
  // The list must be on screen before keys are sent to the search field or a row position is read.
  schemaPagePump([&] { return select->popoverController().isOpen() && select->list()->isVisible(); }, 2000);
  if (!search.isEmpty()) testing::type(select->searchField(), search);
  if (keepOpen) return;
  // Read after the search, so index i is taken as row i of the narrowed list. A value that the
  // search has hidden is not found, and the list then stays open.
  const auto options = select->visibleOptions();
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].value != value) continue;
    auto* item = select->list()->item(int(i));
    // Choosing an option may destroy the select along with its row. The guarded pointer turns null
    // in that case, which ends the wait below instead of reading a dead object.
    QPointer<SearchableSelect> guard(select);
    testing::click(select->list()->viewport(), Qt::LeftButton, {}, select->list()->visualItemRect(item).center());
    schemaPagePump([&] { return !guard || !guard->popoverController().isOpen(); }, 2000);
    return;
  }
}

// Types the source text that belongs to the key into the search, then picks by the key itself, so
// similar type names in the results do not matter.
void schemaPageChooseType(SearchableSelect* select, const QString& key) {
  schemaPageChoose(select, key, studio::arrowTypeSourceForKey(key));
}

// Index 0 is the column's own type and 1 the first nested one, such as the item type of a list.
// Past the end it returns null, which schemaPageChoose accepts.
SearchableSelect* schemaPageTypeSelect(QWidget* row, std::size_t index = 0) {
  const auto selects = schemaPageShown<SearchableSelect>(row, QStringLiteral("SchemaTypeSelect"));
  return index < selects.size() ? selects[index] : nullptr;
}

// Counts like the type selects: 0 is the column's name and 1 the first nested field's name. Past
// the end it returns null, which schemaPageRetype ignores.
QLineEdit* schemaPageName(QWidget* row, std::size_t index = 0) {
  const auto names = schemaPageShown<QLineEdit>(row, QStringLiteral("SchemaFieldName"));
  return index < names.size() ? names[index] : nullptr;
}

// The New Table dialog open over the viewer, with its editor.
ArrowSchemaEditor* schemaPageOpenNewTable(QWidget* view) {
  // Waits for the table listing, so the button is not looked up while the viewer is still loading.
  schemaPagePump([&] { return !schemaPageViewerIn(view).tablesResource().isLoading(); });
  if (auto* button = schemaPageButton(view, QStringLiteral("New Table"))) testing::click(button);
  schemaPagePump([&] { return schemaPageDialog(view) != nullptr; }, 2000);
  auto* dialog = schemaPageDialog(view);
  return dialog ? studio::findDescendant<ArrowSchemaEditor>(dialog) : nullptr;
}

// Three columns of different kinds: id, a list of structs, a vector.
ArrowSchemaEditor* schemaPageComposeNewTable(QWidget* view) {
  auto* editor = schemaPageOpenNewTable(view);
  if (!editor) return nullptr;
  auto* dialog = schemaPageDialog(view);
  if (auto* form = studio::findDescendant<studio::TextFormField>(dialog)) testing::type(form->lineEdit(), "events_v2");
  // The dialog starts with one column, so two presses make the three that are indexed below.
  testing::click(editor->addColumnButton());
  testing::click(editor->addColumnButton());
  auto rows = schemaPageRows(editor);
  schemaPageRetype(schemaPageName(rows[1]), QStringLiteral("labels"));
  schemaPageChooseType(schemaPageTypeSelect(rows[1]), QStringLiteral("list"));
  rows = schemaPageRows(editor);
  // The second select of the row exists only once the column is a list, which is why the rows were
  // fetched again. It sets the item type, and the struct then brings the nested name that is
  // filled in next.
  schemaPageChooseType(schemaPageTypeSelect(rows[1], 1), QStringLiteral("struct"));
  rows = schemaPageRows(editor);
  schemaPageRetype(schemaPageName(rows[1], 1), QStringLiteral("label"));
  rows = schemaPageRows(editor);
  schemaPageRetype(schemaPageName(rows[2]), QStringLiteral("embedding"));
  schemaPageChooseType(schemaPageTypeSelect(rows[2]), QStringLiteral("vector_float32"));
  rows = schemaPageRows(editor);
  // Flips the nullable box of the first column. front() requires the row to show at least one such
  // box.
  testing::click(schemaPageShown<QCheckBox>(rows[0], QStringLiteral("SchemaFieldNullable")).front());
  return editor;
}

// Gives the first column a type that is edited in its own dialog, then opens that dialog. The edit
// button is searched for after the choice, as its label belongs to the chosen type. Callers must
// test openDialog(), since the wait can run out.
void schemaPageKeyDialog(QWidget* view, const QString& key, const QString& editLabel) {
  auto* editor = schemaPageOpenNewTable(view);
  if (!editor) return;
  auto rows = schemaPageRows(editor);
  schemaPageChooseType(schemaPageTypeSelect(rows[0]), key);
  rows = schemaPageRows(editor);
  if (auto* edit = schemaPageButton(rows[0], editLabel)) testing::click(edit);
  schemaPagePump([&] { return editor->openDialog() != nullptr; }, 2000);
}

// The sheet of "events" (at `version`) opened from the viewer or directly.
studio::TableSchema* schemaPageOpenSheet(QWidget* view, std::optional<std::int64_t> version) {
  auto& room = schemaRoom();
  // The row menu exists only when the listing has arrived with "events" in it, and the click below
  // relies on it.
  schemaPagePump([&] { return schemaPageViewerIn(view).rowMenuOf("events") != nullptr; });
  // Without a version the sheet is opened through the row menu, as a user would. With one it is
  // shown directly for that version, and the returned result is dropped because the wait below
  // watches for the sheet itself.
  if (!version) {
    testing::click(schemaPageViewerIn(view).rowMenuOf("events")->trigger());
    schemaPagePump([&] { return schemaPageButton(view->window(), QStringLiteral("Schema...")) != nullptr; }, 2000);
    if (auto* entry = schemaPageButton(view->window(), QStringLiteral("Schema..."))) testing::click(entry);
  } else {
    studio::showTableSchemaSheet(view, *room.client, "events", DatasetVersionRef{std::nullopt, std::nullopt, version})
        .ignore();
  }
  studio::TableSchema* schema = nullptr;
  // The condition also stores what it finds, so after the wait `schema` holds the last lookup. It
  // may be null, or have no schema view yet if time ran out.
  schemaPagePump([&] {
    auto* sheet = schemaPageDialog(view);
    schema = sheet ? studio::findDescendant<studio::TableSchema>(sheet) : nullptr;
    return schema && schema->schemaView();
  });
  return schema;
}

// Rows count from 0 and a single row needs one click. For 1 to 2, row 1 is clicked and row 2 is
// clicked with Shift, which extends the selection. A null schema is accepted.
void schemaPageSelectRows(studio::TableSchema* schema, std::int64_t first, std::int64_t last) {
  if (!schema || !schema->schemaView()) return;
  auto* table = schema->schemaView()->table();
  schemaPagePump([&] { return table->view() && table->view()->isVisible(); }, 2000);
  if (!table->view()) return;
  auto& grid = table->view()->table();
  // Cell rectangles come from the layout, so it is brought up to date before any click position is
  // worked out.
  grid.ensureLayout();
  const auto centre = [&](std::int64_t row) { return grid.cellRectInViewport({0, row}).center().toPoint(); };
  testing::click(grid.viewport(), Qt::LeftButton, {}, centre(first));
  if (last != first) testing::click(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(last));
}

}  // namespace

STUDIO_GALLERY_PAGE("schema", [](GalleryPage& page) {
  page.addView("new-table", schemaPageViewer, [](QWidget* view) { schemaPageComposeNewTable(view); }, 300ms);
  page.addView(
      "new-table-scrolled", schemaPageViewer,
      [](QWidget* view) {
        if (auto* editor = schemaPageComposeNewTable(view)) {
          auto* content = editor->content();
          // The wheel event goes to the window, so the point inside the content is converted to
          // window coordinates first. A negative y scrolls down.
          testing::wheelAt(testing::windowOf(content), testing::windowPosition(content, QPoint(40, 40)),
                           QPoint(0, -480));
        }
      },
      300ms);
  page.addView(
      "type-list", schemaPageViewer,
      [](QWidget* view) {
        if (auto* editor = schemaPageOpenNewTable(view)) {
          // The empty value is not compared with anything: with `keepOpen` set, the helper returns
          // once "time" is typed and leaves the narrowed list showing.
          schemaPageChoose(schemaPageTypeSelect(schemaPageRows(editor)[0]), {}, QStringLiteral("time"), true);
        }
      },
      300ms);
  page.addView(
      "dictionary-dialog", schemaPageViewer,
      [](QWidget* view) {
        schemaPageKeyDialog(view, QStringLiteral("dictionary"), QStringLiteral("Edit Dictionary encoding"));
        // schemaPageKeyDialog returns nothing, so the editor is looked up afresh to reach the
        // dialog it opened.
        auto* editor = studio::findDescendant<ArrowSchemaEditor>(view->window());
        if (auto* dialog = editor ? editor->openDialog() : nullptr) {
          schemaPageChooseType(schemaPageShown<SearchableSelect>(dialog, QStringLiteral("SchemaTypeSelect")).front(),
                               QStringLiteral("large_utf8"));
          const auto ids = schemaPageShown<QLineEdit>(dialog, QStringLiteral("Dictionary id"));
          if (!ids.empty()) schemaPageRetype(ids.front(), QStringLiteral("3"));
        }
      },
      300ms);
  page.addView(
      "union-dialog", schemaPageViewer,
      [](QWidget* view) {
        schemaPageKeyDialog(view, QStringLiteral("union_dense"), QStringLiteral("Edit Union fields"));
        auto* editor = studio::findDescendant<ArrowSchemaEditor>(view->window());
        if (auto* dialog = editor ? editor->openDialog() : nullptr) {
          if (auto* add = schemaPageButton(dialog, QStringLiteral("Add Field"))) testing::click(add);
          // Read after Add Field, and the two ids typed here stand for the two fields the union
          // should then have.
          const auto ids = schemaPageShown<QLineEdit>(dialog, QStringLiteral("Type IDs"));
          if (!ids.empty()) schemaPageRetype(ids.front(), QStringLiteral("0, 1"));
          const auto selects = schemaPageShown<SearchableSelect>(dialog, QStringLiteral("SchemaTypeSelect"));
          // The second select belongs to the added field and is absent if the button was not
          // found.
          if (selects.size() > 1) schemaPageChooseType(selects[1], QStringLiteral("float64"));
        }
      },
      300ms);
  page.addView(
      "advanced-mode", schemaPageViewer,
      [](QWidget* view) {
        auto* editor = schemaPageComposeNewTable(view);
        if (!editor) return;
        if (auto* toggle = studio::findDescendant<studio::ArrowSchemaAdvancedModeSwitch>(schemaPageDialog(view))) {
          testing::click(toggle->toggle());
        }
        // Looked up after the switch is pressed, since the text fields belong to advanced mode.
        // Index 1 is the "labels" column, whose list of structs is replaced by a map.
        const auto texts = schemaPageShown<QLineEdit>(editor->content(), QStringLiteral("SchemaTypeText"));
        if (texts.size() > 1) schemaPageRetype(texts[1], QStringLiteral("map<utf8, list<item int64>>"));
      },
      300ms);
  page.addView(
      "validation-error", schemaPageViewer,
      [](QWidget* view) {
        auto* editor = schemaPageOpenNewTable(view);
        if (!editor) return;
        auto* dialog = schemaPageDialog(view);
        if (auto* form = studio::findDescendant<studio::TextFormField>(dialog)) testing::type(form->lineEdit(), "prices");
        auto rows = schemaPageRows(editor);
        schemaPageChooseType(schemaPageTypeSelect(rows[0]), QStringLiteral("decimal128"));
        rows = schemaPageRows(editor);
        const auto precision = schemaPageShown<QLineEdit>(rows[0], QStringLiteral("Precision"));
        // Text that is no number, typed before Create is pressed so that the press meets a bad
        // precision.
        if (!precision.empty()) schemaPageRetype(precision.front(), QStringLiteral("abc"));
        if (auto* create = schemaPageButton(dialog, QStringLiteral("Create"))) testing::click(create);
        // The condition is never true, so this is a plain 300 ms wait in which the press can take
        // effect.
        schemaPagePump([] { return false; }, 300);
      },
      300ms);
  page.addView("schema-sheet", schemaPageViewer, [](QWidget* view) { schemaPageOpenSheet(view, std::nullopt); },
               400ms);
  page.addView(
      "schema-sheet-selected", schemaPageViewer,
      [](QWidget* view) { schemaPageSelectRows(schemaPageOpenSheet(view, std::nullopt), 1, 2); }, 400ms);
  // Version 1 is the table before the empty insert, opened directly and not through the menu.
  page.addView("schema-sheet-v1", schemaPageViewer, [](QWidget* view) { schemaPageOpenSheet(view, 1); }, 400ms);
  page.addView(
      "add-columns", schemaPageViewer,
      [](QWidget* view) {
        auto* schema = schemaPageOpenSheet(view, std::nullopt);
        if (!schema) return;
        testing::click(schema->addColumnsButton());
        // The sheet stays open underneath, so merely finding an open dialog would not prove that
        // the new one has appeared.
        schemaPagePump([&] { return schemaPageDialog(view) && schemaPageDialog(view)->objectName() == "AddColumnsDialog"; });
        auto* editor = studio::findDescendant<ArrowSchemaEditor>(schemaPageDialog(view));
        if (!editor) return;
        testing::click(editor->addColumnButton());
        auto rows = schemaPageRows(editor);
        // The dialog begins with one column, so index 1 is the one just added. The first column is
        // kept for the compression select below.
        schemaPageChooseType(schemaPageTypeSelect(rows[1]), QStringLiteral("timestamp_ms"));
        rows = schemaPageRows(editor);
        const auto compression = schemaPageShown<SearchableSelect>(rows[0], QStringLiteral("SchemaCompressionSelect"));
        // Empty value and search with `keepOpen` set: the full list is opened and left showing,
        // and nothing is chosen.
        if (!compression.empty()) schemaPageChoose(compression.front(), {}, {}, true);
      },
      300ms);
  page.addView(
      "drop-columns", schemaPageViewer,
      [](QWidget* view) {
        auto* schema = schemaPageOpenSheet(view, std::nullopt);
        schemaPageSelectRows(schema, 1, 2);
        // The selection is made first, and the button is tested because the sheet may not offer
        // one. The view ends at the question and does not confirm it.
        if (schema && schema->dropColumnsButton()) testing::click(schema->dropColumnsButton());
        schemaPagePump([&] { return schemaPageDialog(view) && schemaPageDialog(view)->objectName() == "DropColumnsDialog"; });
      },
      300ms);
  page.addView(
      "edit-metadata", schemaPageViewer,
      [](QWidget* view) {
        auto* schema = schemaPageOpenSheet(view, std::nullopt);
        // Row 1 is "name", the one column seeded with metadata. It has two entries, and the
        // indexes further down depend on that.
        schemaPageSelectRows(schema, 1, 1);
        if (schema && schema->editMetadataButton()) testing::click(schema->editMetadataButton());
        schemaPagePump([&] {
          return schemaPageDialog(view) && schemaPageDialog(view)->objectName() == "EditColumnMetadataDialog";
        });
        auto* dialog = schemaPageDialog(view);
        if (auto* add = schemaPageButton(dialog, QStringLiteral("Add Metadata"))) testing::click(add);
        const auto keys = schemaPageShown<QLineEdit>(dialog, QStringLiteral("MetadataKey"));
        const auto values = schemaPageShown<QLineEdit>(dialog, QStringLiteral("MetadataValue"));
        // With two entries present, the added one has index 2. Its key "description" is already in
        // use, so Save is pressed with the same key given twice.
        if (keys.size() > 2 && values.size() > 2) {
          testing::type(keys[2], QStringLiteral("description"));
          testing::type(values[2], QStringLiteral("twice"));
        }
        if (auto* save = schemaPageButton(dialog, QStringLiteral("Save"))) testing::click(save);
      },
      300ms);
});

}  // namespace tandrel::gallery
