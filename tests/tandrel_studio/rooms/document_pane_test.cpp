/*
 * Checks how a room file's path or address decides what is shown, then drives the document pane
 * itself through its window. The first tests are plain tables of cases for view modes, data
 * addresses and schema names. The later ones run against a test room server whose storage and sync
 * toolkits stand behind the pane: schema files are read from storage, the file's extension picks
 * one of them, and the document is opened through sync. Files and documents have to be in place
 * before the client starts and the pane opens. Results that cross the socket are waited for by
 * pumping the event loop.
 */
#include "tandrel_studio/rooms/document_pane.h"

#include "components/room_scope/document_connection_scope.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "core/logging.h"
#include "support/node_process.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/test_support.h"
#include "support/viewer_documents.h"
#include "support/window_input.h"
#include "tandrel/documents/sync_client.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/json/document_element_viewer.h"
#include "tandrel_studio/rooms/json/document_json_viewer.h"
#include "tandrel_studio/rooms/publish_schema_dialog.h"
#include "tandrel_studio/rooms/virtual_data_file.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::pumpUntil;
using testing::TestDocumentRuntime;

TEST(DocumentViewModesTest, ModesAndSchemaNamesByPath) {
  using enum ViewMode;
  // The extension is taken from the last path segment and lowercased, so "NOTES.MD" gives ".md"
  // and the dot in "dir.md/file" is ignored. A name without a dot is used whole: "docs/README"
  // gives ".readme". The extensions ".", ".x" and the empty one look up no schema. Of these paths,
  // only the .md ones offer the editor as a raw file.
  const struct {
    const char* path;
    std::vector<ViewMode> modes;
    std::vector<ViewMode> raw;
    const char* extension;
    const char* schema;  // nullptr: no lookup
  } cases[] = {
      {"notes/plan.document", {preview, source, json}, {preview}, ".document", "document"},
      {"types/task.schema", {source, json}, {preview}, ".schema", "schema"},
      {"README.md", {preview, source, json}, {preview, editor}, ".md", "md"},
      {"NOTES.MD", {preview, source, json}, {preview, editor}, ".md", "md"},
      {"docs/README", {preview, source, json}, {preview}, ".readme", "readme"},
      {"a.b.c.Thread", {preview, source, json}, {preview}, ".thread", "thread"},
      {"image.x", {preview, source, json}, {preview}, ".x", nullptr},
      {"dir.md/file", {preview, source, json}, {preview}, ".file", "file"},
      {"trailing.", {preview, source, json}, {preview}, ".", nullptr},
      {"", {preview, source, json}, {preview}, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(viewModesFromPath(c.path), c.modes);
    EXPECT_EQ(rawFileViewModesFromPath(c.path), c.raw);
    EXPECT_EQ(documentExtension(c.path), c.extension);
    const auto schema = schemaNameForExtension(documentExtension(c.path));
    // Presence is compared first, so a name that turns up where none is expected fails here, and
    // the value is read only when both sides have one.
    EXPECT_EQ(schema.has_value(), c.schema != nullptr);
    if (schema && c.schema) {
      EXPECT_EQ(*schema, c.schema);
    }
  }
  EXPECT_EQ(viewModeLabel(json), "Json");
  EXPECT_EQ(viewModeLabel(editor), "Editor");
}

TEST(VirtualDataFileTest, StrictAddressesAgainstTheUrlStandardsReader) {
  // Without a name the file is called data.txt, or data.json for application/json. Names are
  // percent-decoded and trimmed, so "%20notes.txt%20" becomes "notes.txt". Among the failures,
  // "aGk" lacks its padding, and "wyg=" decodes to the bytes C3 28, which are no valid UTF-8, just
  // like the "%C3%28" case.
  const struct {
    const char* address;
    const char* name;  // nullptr: not a data file
    const char* text;
    bool oracleAgrees;  // the URL standard's reader decodes the same body
  } cases[] = {
      {"data:application/json;name=result%20file.json;base64,eyJhIjogMX0=", "result file.json", "{\"a\": 1}", true},
      {"data:,hello", "data.txt", "hello", true},
      {"data:;base64,aGk=", "data.txt", "hi", true},
      {"data:application/json,%7B%7D", "data.json", "{}", true},
      {"data:text/plain;filename=%20notes.txt%20,a%20b", "notes.txt", "a b", true},
      {"data:text/plain;Name=x.md,caf%C3%A9", "x.md", "café", true},
      // A key that starts the part, or a name that trims to nothing.
      {"data:text/plain;=x.md,y", "data.txt", "y", true},
      {"data:text/plain;name=%20,y", "data.txt", "y", true},
      // The media type is only a first part holding "/".
      {"data:charset=utf-8,z", "data.txt", "z", true},
      // Strict failures: not a data file.
      {"data:;base64,not base64!", nullptr, nullptr, false},
      {"data:;base64,aGk", nullptr, nullptr, false},
      {"data:,%zz", nullptr, nullptr, false},
      {"data:,cut%4", nullptr, nullptr, false},
      {"data:,%C3%28", nullptr, nullptr, false},
      {"data:;base64,wyg=", nullptr, nullptr, false},
      {"data:text/plain;name=%zz.txt,ok", nullptr, nullptr, false},
      {"data:no comma", nullptr, nullptr, false},
      {"notes/a.md", nullptr, nullptr, false},
  };
  // The accepted addresses are also given to a second decoder under Node, so the expected texts
  // don't rest on this table alone. They go in one batch, which needs only one process.
  Json oracleInput = Json::array();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto file = parseVirtualDataFile(c.address);
    ASSERT_EQ(file.has_value(), c.name != nullptr);
    // A refused address has no file to look at, and its absence has just been checked.
    if (!file) continue;
    EXPECT_EQ(file->address, c.address);
    EXPECT_EQ(file->fileName, QString::fromUtf8(c.name));
    EXPECT_EQ(file->text, QString::fromUtf8(c.text));
    if (c.oracleAgrees) oracleInput.push_back(c.address);
  }
  const auto result = testing::runNodeScript(
      testing::sourceDir() + "/tests/conversation/dataset_threads/decode_data_urls.js", {oracleInput.dump()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto oracle = Json::parse(result.out);
  // The script's answers are matched to the addresses by index. Each holds the decoded body as hex
  // in its second element, or null when it could not be decoded.
  for (std::size_t i = 0; i < oracleInput.size(); ++i) {
    SCOPED_TRACE(oracleInput[i].dump());
    ASSERT_FALSE(oracle[i].is_null());
    const auto file = parseVirtualDataFile(QString::fromStdString(oracleInput[i].get<std::string>()));
    // Comparing hex compares the bytes themselves: "café" must come out as 636166c3a9.
    EXPECT_EQ(file->text.toUtf8().toHex().toStdString(), oracle[i][1].get<std::string>());
  }
}

TEST(VirtualDataFileTest, OpeningTwiceSelectsTheSameTab) {
  DocumentsController documents;
  documents.addDocument(std::make_shared<OpenDocument>("md", "notes/a.md"));
  const QString address = "data:,hello";
  ASSERT_TRUE(openVirtualDataDocument(documents, address));
  ASSERT_TRUE(openVirtualDataDocument(documents, address));
  EXPECT_FALSE(openVirtualDataDocument(documents, "data:,%zz"));
  // The note and one virtual tab make two. The second opening reused the tab of the first, and the
  // malformed address added nothing.
  ASSERT_EQ(documents.length(), 2u);
  const auto& tab = documents.activeDocument();
  EXPECT_EQ(tab->kind(), "virtual");
  EXPECT_EQ(tab->path(), address);
  EXPECT_EQ(tab->label(), "data.txt");
  EXPECT_FALSE(tab->syncRoute());
  ASSERT_TRUE(tab->builder());
  // The preview is built without a parent, so the unique_ptr has to delete it.
  std::unique_ptr<QWidget> preview(tab->builder()(nullptr));
  EXPECT_EQ(dynamic_cast<VirtualDataFilePreview*>(preview.get())->file().text, "hello");
}

TEST(PublishSchemaNameTest, OnlyOnePlainNameIsPublished) {
  // A dot is allowed inside a name, as in "task.v2", but not at either end. Separators, control
  // characters and capitals are refused, which keeps the published path a single file directly
  // under .schemas. The empty name has a message of its own.
  const struct {
    const char* name;
    const char* error;  // nullptr: allowed
  } cases[] = {
      {"task", nullptr},
      {"task.v2", nullptr},
      {"my-schema-1", nullptr},
      {"", kSchemaNameRequired},
      {"../escape", kSchemaNameRule},
      {"a/b", kSchemaNameRule},
      {"a\\b", kSchemaNameRule},
      {".", kSchemaNameRule},
      {"..", kSchemaNameRule},
      {".hidden", kSchemaNameRule},
      {"trailing.", kSchemaNameRule},
      {"Upper", kSchemaNameRule},
      {"tab\tname", kSchemaNameRule},
      {"line\nbreak", kSchemaNameRule},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = schemaNameError(QString::fromUtf8(c.name));
    EXPECT_EQ(error.has_value(), c.error != nullptr);
    if (error && c.error) {
      EXPECT_EQ(*error, c.error);
    }
  }
  EXPECT_EQ(publishedSchemaPath("task.v2"), ".schemas/task.v2.json");
}

// The shape of schema documents: element types with attributes and lists
// of allowed children.
VornSchema schemaDocumentSchema() {
  auto text = [](const char* name) {
    return std::make_shared<ValueProperty>(name, SimpleValue::string, std::nullopt, std::nullopt, false);
  };
  auto children = [](const char* name, std::vector<std::string> tags) {
    return std::make_shared<ChildProperty>(name, std::move(tags));
  };
  // The names in each child list refer to other element types of this same schema. A "schema" root
  // holds "element" nodes, whose properties are "attribute" or "child_elements" nodes, and the
  // latter point to elements by tag name.
  return VornSchema(
      {
          ElementType("schema", {text("root_tag_name"), children("elements", {"element"})}),
          ElementType("element", {text("tag_name"), text("description"),
                                  children("properties", {"attribute", "child_elements"})}),
          ElementType("attribute", {text("name"), text("type"), text("description")}),
          ElementType("child_elements", {text("name"), text("description"), children("refs", {"element_reference"})}),
          ElementType("element_reference", {text("tag_name")}),
      },
      "schema");
}

// A schema of one "note" root with a "title".
VornSchema noteSchema() {
  // Besides being stored as a ready schema file, this is the result expected from publishing
  // schemaDocument(), so the two must describe the same root and attribute.
  return VornSchema({ElementType("note", {std::make_shared<ValueProperty>("title", SimpleValue::string, std::nullopt,
                                                                         std::nullopt, false)})},
                    "note");
}

// Members are destroyed in reverse order, so the window and the pane inside it go before the
// documents, the toolkits and the document runtime they rely on.
class DocumentPaneRoomTest : public testing::RoomClientFixture {
protected:
  DocumentPaneRoomTest() { window.resize(900, 640); }

  void storeSchema(const std::string& file, const QByteArray& bytes) {
    storage.files[".schemas/" + file] = {bytes, "application/json"};
  }
  // The schemas are read once the pane exists, so a test stores its files before calling this. The
  // return value rules out an ASSERT here, so a wait that runs out is recorded as a failure and
  // the pane is still returned.
  DocumentPane& openPane(const QString& path) {
    auto& room = startClient();
    pane = new DocumentPane(path, &room, documents, &window);
    pane->setGeometry(window.rect());
    window.show();
    EXPECT_TRUE(pumpUntil([&] { return pane->schemas().has_value(); }));
    return *pane;
  }
  VornDocumentPtr schemaDocument() {
    auto document = VornDocument::create(schemaDocumentSchema(), {});
    // The content arrives as changes in the form the document runtime sends. The first names the
    // root tag "note", and the second inserts one element "note" with a string attribute "title".
    // A missing target id means the root.
    document->receiveChanges(TestDocumentRuntime::attributeDelta(
        std::nullopt, Json::array({Json{{"name", "root_tag_name"}, {"value", "note"}}})));
    document->receiveChanges(TestDocumentRuntime::insertDelta(
        std::nullopt, 0,
        Json::array({TestDocumentRuntime::elementNode(
            "element", {{"tag_name", "note"}},
            Json::array({TestDocumentRuntime::elementNode("attribute", {{"name", "title"}, {"type", "string"}})}))})));
    return document;
  }

  testing::ScopedDocumentRuntime runtime;
  testing::TestStorageToolkit storage{host};
  testing::TestSyncToolkit sync{host};
  DocumentsController documents;
  QWidget window;
  DocumentPane* pane = nullptr;
};

TEST_F(DocumentPaneRoomTest, ABrokenSchemaFileIsSkippedAndTheOthersApply) {
  // Only the first file is a usable schema. The next three fail in different ways: text that is
  // not JSON, JSON that is a list, and bytes that are not UTF-8. The .txt file is no schema file,
  // so no log line is expected for it.
  storeSchema("note.json", QByteArray::fromStdString(noteSchema().toJson().dump()));
  storeSchema("broken.json", "not json");
  storeSchema("list.json", "[1, 2]");
  storeSchema("latin.json", "\xff\xfe");
  storeSchema("readme.txt", "ignored");
  sync.setDocument("notes/today.note", noteSchema().toJson());
  // The capture must exist before the pane opens, because the skipped files are logged while the
  // schemas load.
  LogCapture log;
  auto& shown = openPane("notes/today.note");
  ASSERT_EQ(shown.schemas()->size(), 1u);
  EXPECT_TRUE(shown.schemas()->contains("note"));
  for (const char* skipped : {"broken.json", "list.json", "latin.json"}) {
    EXPECT_TRUE(log.contains(std::string("Skipping the room schema ") + skipped)) << skipped;
  }
  // The document opens with the schema its extension names.
  ASSERT_TRUE(sync.waitForStarts(1));
  EXPECT_EQ(sync.lastOpen()->path(), "notes/today.note");
  // The schema travels with the open request, so this shows that "note.json" was matched to the
  // ".note" extension.
  EXPECT_EQ(sync.lastOpen()->start->value("schema", Json()), noteSchema().toJson());
  ASSERT_TRUE(pumpUntil([&] { return findDescendant<DocumentElementViewer>(&window) != nullptr; }));
}

TEST_F(DocumentPaneRoomTest, CurrentFileFollowsThePath) {
  auto& shown = openPane("notes/a.md");
  ASSERT_TRUE(pumpUntil([&] { return server.messagesOfType("set_attributes").size() == 1; }));
  EXPECT_EQ(*server.messagesOfType("set_attributes")[0].header, Json({{"current_file", "notes/a.md"}}));
  // The editor mode is offered for raw .md files and not for .document ones, so the new path
  // cannot keep it and the pane returns to the preview.
  shown.setViewMode(ViewMode::editor);
  shown.setPath("notes/b.document");
  ASSERT_TRUE(pumpUntil([&] { return server.messagesOfType("set_attributes").size() == 2; }));
  EXPECT_EQ(*server.messagesOfType("set_attributes")[1].header, Json({{"current_file", "notes/b.document"}}));
  EXPECT_EQ(shown.viewMode(), ViewMode::preview);
}

TEST_F(DocumentPaneRoomTest, ADocumentThatCannotOpenShowsTheErrorWhileRetrying) {
  // The room refuses the open: no such document, and nothing is created.
  sync.setOnStart([](testing::TestSyncToolkit::OpenStream& stream) {
    stream.call->sendChunk(ErrorContent("document not found"));
    stream.call->close();
    return true;
  });
  openPane("missing/x.document");
  // The label must be visible as well as hold the text, since a hidden one would tell the user
  // nothing.
  ASSERT_TRUE(pumpUntil([&] {
    auto* text = window.findChild<QLabel*>("documentOpenErrorText");
    return text && text->isVisible() && text->text().contains("document not found");
  }));
}

TEST_F(DocumentPaneRoomTest, PublishingChecksTheNameAndNeverReplacesASchema) {
  storage.files[".schemas/taken.json"] = {"{}", "application/json"};
  auto& room = startClient();
  window.show();
  // The result stays pending while the dialog is open, so the test can tell a refused name, after
  // which the dialog remains, from a finished publish.
  auto result = PublishVornSchemaDialog::open(&window, room, schemaDocument());
  PublishVornSchemaDialog* dialog = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (dialog = findDescendant<PublishVornSchemaDialog>(&window)); }));
  // Each attempt starts from an empty field, so the names don't run together. An empty name is
  // left untyped and tests the message for a required name.
  auto publishWith = [&](const QString& name) {
    dialog->nameField()->clear();
    if (!name.isEmpty()) testing::type(dialog->nameField(), name);
    testing::click(dialog->publishButton());
  };
  publishWith("");
  ASSERT_TRUE(pumpUntil([&] { return dialog->errorLabel()->isVisible(); }));
  EXPECT_EQ(dialog->errorLabel()->text(), kSchemaNameRequired);
  // Validated once, the field is checked again on every change.
  testing::type(dialog->nameField(), "../x");
  EXPECT_EQ(dialog->errorLabel()->text(), kSchemaNameRule);
  publishWith("../../escape");
  // An upload that must not happen gives nothing to wait for, so the loop runs for a short while
  // before the uploads are checked.
  testing::pumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(dialog->errorLabel()->text(), kSchemaNameRule);
  EXPECT_TRUE(storage.uploads().empty());

  publishWith("taken");
  // This name passes the local rule and is refused only after a look at the storage, so the wait
  // also covers the end of publishing. The stored "{}" must survive the attempt.
  ASSERT_TRUE(pumpUntil([&] { return !dialog->isPublishing() && dialog->errorLabel()->text().contains("already exists"); }));
  EXPECT_FALSE(result.isDone());
  EXPECT_EQ(storage.files[".schemas/taken.json"].data, "{}");

  publishWith("note");
  ASSERT_TRUE(pumpUntil([&] { return result.isDone(); }));
  EXPECT_EQ(result.get(), QVariant(true));
  ASSERT_TRUE(storage.files.contains(".schemas/note.json"));
  // The file is parsed and written out again before the comparison, so its formatting doesn't
  // matter, only the schema it describes.
  const auto published = VornSchema::fromJson(Json::parse(storage.files[".schemas/note.json"].data.toStdString()));
  EXPECT_EQ(published.toJson(), noteSchema().toJson());
  // A pane opened afterwards finds it.
  pane = new DocumentPane("b.note", &room, documents, &window);
  ASSERT_TRUE(pumpUntil([&] { return pane->schemas().has_value(); }));
  // The extension of "b.note" names the schema just published, so finding it shows that the file
  // lies where panes look.
  EXPECT_TRUE(pane->schemaForPath().has_value());
}

// The pane's mode tab of that label, chosen through the window.
void chooseMode(QWidget& window, const QString& label) {
  QTabBar* tabs = nullptr;
  // The tabs may not be there or visible yet, because the document is still opening. An unknown
  // label clicks nothing and shows up in the caller's next wait.
  ASSERT_TRUE(pumpUntil([&] {
    tabs = window.findChild<QTabBar*>("documentModeTabs");
    return tabs && tabs->isVisible();
  }));
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == label) testing::click(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
  }
}

QPushButton* visibleButton(const QString& text) {
  // Menu entries can live in top-level windows of their own, so the search covers all of them and
  // not just the test's window. The first visible match is returned, or null, which lets callers
  // poll for a button to appear or go.
  for (auto* top : QApplication::topLevelWidgets()) {
    for (auto* button : top->findChildren<QPushButton*>()) {
      if (button->isVisible() && button->text() == text) return button;
    }
  }
  return nullptr;
}

TEST_F(DocumentPaneRoomTest, EditsOfTwoClientsMeetInTheJsonAndElementViews) {
  sync.setDocument("notes/shared.document", testing::viewerTestSchema().toJson());
  openPane("notes/shared.document");
  // Another client of the room opens the same document.
  RoomClient other(factoryFor({server.url()}));
  testing::waitFor(other.start([] {}, [](std::exception_ptr) {}));
  auto theirs = testing::waitFor(other.sync().open("notes/shared.document", testing::viewerTestSchema()));

  chooseMode(window, "Json");
  DocumentJsonViewer* json = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (json = findDescendant<DocumentJsonViewer>(&window)) && json->isVisible(); }));
  // The heading is created on the other client's copy, and finding its text in this pane's JSON
  // view proves the way from there to here. The steps below prove the opposite way.
  theirs->root()->createChildElement("heading", {{"text", "From the other client"}});
  ASSERT_TRUE(pumpUntil([&] { return json->jsonText().contains("From the other client"); }));

  chooseMode(window, "Source");
  DocumentElementViewer* elements = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (elements = findDescendant<DocumentElementViewer>(&window)) && elements->isVisible(); }));
  EXPECT_EQ(pane->viewMode(), ViewMode::source);
  // Added through the root's menu, seen by the other client.
  const auto root = elements->lines().front().element;
  testing::click(elements->textView()->viewport(), Qt::RightButton, {}, elements->tagRect(*root)->center());
  ASSERT_TRUE(pumpUntil([&] { return visibleButton("Add step") != nullptr; }));
  testing::click(visibleButton("Add step"));
  // The heading is already the root's first child, so the added step must be the second.
  ASSERT_TRUE(pumpUntil([&] { return theirs->root()->children().size() == 2; }));
  EXPECT_EQ(theirs->root()->children()[1]->asElement()->tagName(), "step");
  // Deleted through the heading's menu.
  ASSERT_TRUE(pumpUntil([&] { return elements->lines().size() == 4; }));
  const auto heading = elements->lines()[1].element;
  ASSERT_EQ(heading->tagName(), "heading");
  testing::click(elements->textView()->viewport(), Qt::RightButton, {}, elements->tagRect(*heading)->center());
  ASSERT_TRUE(pumpUntil([&] { return visibleButton("Delete heading") != nullptr; }));
  testing::click(visibleButton("Delete heading"));
  ASSERT_TRUE(pumpUntil([&] { return theirs->root()->children().size() == 1; }));
  EXPECT_EQ(theirs->root()->children()[0]->asElement()->tagName(), "step");
}

TEST_F(DocumentPaneRoomTest, AMarkdownFileIsEditedAndSavedFromTheToolbar) {
  storage.files["notes/a.md"] = {"# Notes\n", "text/markdown"};
  openPane("notes/a.md");
  chooseMode(window, "Editor");
  CodePreview* editor = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    // The object name contains the path, so this finds the editor for this file. The inner editor
    // is created separately, so the wait covers it too.
    editor = findDescendant<CodePreview>(&window, "editor:notes/a.md");
    return editor && editor->isVisible() && editor->editor();
  }));
  QPushButton* save = visibleButton("Save");
  ASSERT_TRUE(save);
  // With nothing to save the button is disabled and "secondary". An edit enables it and makes it
  // "destructive", and a finished save turns both back.
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(save->property("variant").toString(), "secondary");
  auto* control = editor->editor()->control();
  testing::click(control);
  testing::pressKey(control, Qt::Key_End);
  testing::type(control, "More");
  // The save controller tells of the edit after the turn (on the test's clock).
  const auto settled = [&](const std::function<bool()>& done) {
    return pumpUntil([&] {
      clock.advance(async::Duration(0));
      return done();
    });
  };
  ASSERT_TRUE(settled([&] { return save->isEnabled(); }));
  EXPECT_EQ(save->property("variant").toString(), "destructive");
  testing::click(save);
  ASSERT_TRUE(pumpUntil([&] { return storage.files["notes/a.md"].data.contains("More"); }));
  // The storage holds the new bytes before the client has heard that the upload succeeded, so the
  // button's return to its idle state needs a wait of its own.
  ASSERT_TRUE(settled([&] { return !save->isEnabled() && save->property("variant").toString() == "secondary"; }));
  // The preview reads what was saved.
  chooseMode(window, "Preview");
  EXPECT_EQ(pane->viewMode(), ViewMode::preview);
  // Save belongs to the editor's toolbar, so its disappearance shows that the mode has really
  // changed.
  ASSERT_TRUE(pumpUntil([&] { return !visibleButton("Save"); }));
}

}  // namespace
}  // namespace tandrel::studio
