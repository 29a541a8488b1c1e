// The schema editor and its advanced-mode switch under input through the
// window: columns added and removed, type keys chosen, parameters typed,
// the compression select, the dictionary and union dialogs that edit the
// drafts behind them, mode switches that fail and the read-only view.

#include "tandrel_studio/rooms/datasets/views/arrow_schema_editor.h"

#include "arrow/type_syntax.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/in_memory/in_memory_table.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/shell/shell_test_support.h"
#include "tandrel_studio/rooms/datasets/views/schema_editor_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>
#include <regex>

namespace tandrel::studio {
namespace {

using namespace schema_test;
using shell_test::openDialog;

class ArrowSchemaEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    window.resize(1000, 800);
    auto* layout = new QVBoxLayout(&window);
    editor = new ArrowSchemaEditor(controller, true);
    layout->addWidget(editor);
    modeSwitch = new ArrowSchemaAdvancedModeSwitch(controller, [this](std::exception_ptr error) {
      errors.push_back(failureText(error).toStdString());
    });
    layout->addWidget(modeSwitch);
    window.show();
    testing::windowOf(&window);
  }
  void TearDown() override {
    delete editor;
    delete modeSwitch;
    testing::runQueued();
  }

  [[nodiscard]] SearchableSelect* typeSelectOf(int row) const {
    const auto rows = columnRows(editor);
    if (row >= int(rows.size())) return nullptr;
    return shown<SearchableSelect>(rows[std::size_t(row)], QStringLiteral("SchemaTypeSelect")).front();
  }
  [[nodiscard]] QWidget* rowOf(int row) const { return columnRows(editor)[std::size_t(row)]; }
  void pressButton(QWidget* root, const QString& name) {
    const auto buttons = shown<QPushButton>(root, name);
    ASSERT_FALSE(buttons.empty()) << name.toStdString();
    testing::click(buttons.front());
  }
  // A button named for assistive technology only (the icon buttons).
  void pressAccessible(QWidget* root, const QString& name) {
    for (auto* button : root->findChildren<QPushButton*>()) {
      if (button->accessibleName() == name && button->isVisible()) {
        testing::click(button);
        return;
      }
    }
    ADD_FAILURE() << "no button " << name.toStdString();
  }
  [[nodiscard]] Dialog* dialogNamed(const QString& name) {
    Dialog* found = nullptr;
    testing::pumpUntil([&] {
      found = openDialog(&window);
      return found && found->objectName() == name;
    });
    return found && found->objectName() == name ? found : nullptr;
  }
  [[nodiscard]] static QString rowText(const QWidget* root) {
    const auto labels = shown<QLabel>(root, QStringLiteral("SchemaTypeRowText"));
    return labels.empty() ? QString() : labels.front()->property("fullText").toString();
  }

  ArrowSchemaEditorController controller;
  QWidget window;
  ArrowSchemaEditor* editor = nullptr;
  ArrowSchemaAdvancedModeSwitch* modeSwitch = nullptr;
  std::vector<std::string> errors;
};

TEST_F(ArrowSchemaEditorTest, ColumnsAreAddedNamedAndRemoved) {
  EXPECT_EQ(columnNames(editor), std::vector<std::string>{"id"});
  EXPECT_EQ(shownText(typeSelectOf(0)), "int64");
  testing::click(editor->addColumnButton());
  testing::click(editor->addColumnButton());
  EXPECT_EQ(columnNames(editor), (std::vector<std::string>{"id", "column_2", "column_3"}));
  pressButton(rowOf(0), QStringLiteral("SchemaFieldRemove"));
  testing::click(editor->addColumnButton());
  EXPECT_EQ(columnNames(editor), (std::vector<std::string>{"column_2", "column_3", "column_3"}));
  EXPECT_EQ(controller.fields.size(), 3u);

  // Names and nullability are typed into the drafts.
  auto* name = shown<QLineEdit>(rowOf(0), QStringLiteral("SchemaFieldName")).front();
  EXPECT_EQ(name->placeholderText(), "column name");
  retype(name, QStringLiteral("title"));
  EXPECT_EQ(controller.fields[0]->name, "title");
  testing::click(shown<QCheckBox>(rowOf(1), QStringLiteral("SchemaFieldNullable")).front());
  EXPECT_FALSE(controller.fields[1]->nullable);
  EXPECT_EQ(formatArrowSchema(controller.toSchema()), "title utf8,\ncolumn_3 utf8 not null,\ncolumn_3 utf8");

  while (!columnRows(editor).empty()) pressButton(rowOf(0), QStringLiteral("SchemaFieldRemove"));
  EXPECT_EQ(shown<QLabel>(editor->content(), QStringLiteral("SchemaNoColumns")).front()->text(), "No columns");
  EXPECT_TRUE(controller.fields.empty());
}

TEST_F(ArrowSchemaEditorTest, TypeKeysBringTheirDetails) {
  chooseType(typeSelectOf(0), QStringLiteral("decimal128"));
  EXPECT_EQ(controller.fields[0]->type->typeKey, "decimal128");
  auto* precision = input(rowOf(0), QStringLiteral("Precision"));
  ASSERT_TRUE(precision);
  ASSERT_TRUE(input(rowOf(0), QStringLiteral("Scale")));
  // While the text does not convert, the select shows the key's initial text.
  retype(precision, QStringLiteral("abc"));
  EXPECT_EQ(shownText(typeSelectOf(0)), "decimal128(38, 0)");
  retype(precision, QStringLiteral("12"));
  retype(input(rowOf(0), QStringLiteral("Scale")), QStringLiteral("2"));
  EXPECT_EQ(shownText(typeSelectOf(0)), "decimal128(12, 2)");

  // A list's item is a child select with details of its own, to any depth.
  chooseType(typeSelectOf(0), QStringLiteral("list"));
  auto children = shown<SearchableSelect>(rowOf(0), QStringLiteral("SchemaTypeSelect"));
  ASSERT_EQ(children.size(), 2u);
  chooseType(children[1], QStringLiteral("struct"));
  EXPECT_EQ(shownText(typeSelectOf(0)), "list<item struct<field1 utf8>>");
  pressButton(rowOf(0), QStringLiteral("SchemaAddField"));
  auto nestedNames = shown<QLineEdit>(rowOf(0), QStringLiteral("SchemaFieldName"));
  ASSERT_EQ(nestedNames.size(), 3u);
  EXPECT_EQ(nestedNames[2]->text(), "field_2");
  EXPECT_EQ(nestedNames[2]->placeholderText(), "field name");
  EXPECT_EQ(typeSelectOf(0)->property("typeText").toString(), "list<item struct<field1 utf8, field_2 utf8>>");

  const std::pair<const char*, std::vector<QString>> details[] = {
      {"fixed_size_binary", {"Byte width"}},
      {"timestamp_ms", {"Timezone"}},
      {"fixed_size_list", {"List size"}},
      {"vector_float32", {"Vector dimensions"}},
      {"custom", {"Arrow type"}},
  };
  for (const auto& [key, inputs] : details) {
    SCOPED_TRACE(key);
    chooseType(typeSelectOf(0), QString::fromLatin1(key));
    for (const auto& label : inputs) EXPECT_TRUE(input(rowOf(0), label));
  }
  retype(input(rowOf(0), QStringLiteral("Arrow type")), QStringLiteral("map<utf8, int64>"));
  EXPECT_EQ(shownText(typeSelectOf(0)), "map<utf8, int64>");
  // Keys without details have no details area.
  chooseType(typeSelectOf(0), QStringLiteral("bool"));
  EXPECT_TRUE(shown<QWidget>(rowOf(0), QStringLiteral("SchemaDetailsArea")).empty());
}

TEST_F(ArrowSchemaEditorTest, CompressionSelectWritesOnlyItsKey) {
  controller.fields[0]->metadata.set("owner", "data");
  editor->rebuild();
  const auto compression = [this] {
    return shown<SearchableSelect>(rowOf(0), QStringLiteral("SchemaCompressionSelect")).front();
  };
  EXPECT_EQ(shownText(compression()), "Default");
  choose(compression(), QStringLiteral("zstd"), {});
  EXPECT_EQ(shownText(compression()), "zstd");
  EXPECT_EQ(controller.fields[0]->metadata, (ArrowMetadata{{"owner", "data"}, {kLanceCompressionKey, "zstd"}}));
  choose(compression(), QStringLiteral("default"), {});
  EXPECT_EQ(shownText(compression()), "Default");
  EXPECT_EQ(controller.fields[0]->metadata, (ArrowMetadata{{"owner", "data"}}));
}

TEST_F(ArrowSchemaEditorTest, DictionaryDialogEditsTheRowBehindIt) {
  chooseType(typeSelectOf(0), QStringLiteral("dictionary"));
  EXPECT_EQ(rowText(rowOf(0)), "id 0, utf8");
  pressAccessible(rowOf(0), QStringLiteral("Edit Dictionary encoding"));
  auto* dialog = dialogNamed(QStringLiteral("DictionaryTypeDialog"));
  ASSERT_TRUE(dialog);
  auto* value = shown<SearchableSelect>(dialog, QStringLiteral("SchemaTypeSelect")).front();
  chooseType(value, QStringLiteral("int64"));
  EXPECT_EQ(rowText(rowOf(0)), "id 0, int64");
  retype(input(dialog, QStringLiteral("Dictionary id")), QStringLiteral("5"));
  EXPECT_EQ(rowText(rowOf(0)), "id 5, int64");
  EXPECT_EQ(shownText(typeSelectOf(0)), "dictionary<int32, int64, id=5>");
  testing::click(shell_test::buttonWithText(dialog, QStringLiteral("Done")));
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(&window) == nullptr; }));
  EXPECT_EQ(formatArrowSchema(controller.toSchema()), "id dictionary<int32, int64, id=5>");
}

TEST_F(ArrowSchemaEditorTest, UnionDialogEditsIdsAndFields) {
  chooseType(typeSelectOf(0), QStringLiteral("union_dense"));
  EXPECT_EQ(rowText(rowOf(0)), "union<dense, 0 field1 utf8>");
  pressAccessible(rowOf(0), QStringLiteral("Edit Union fields"));
  auto* dialog = dialogNamed(QStringLiteral("UnionTypeDialog"));
  ASSERT_TRUE(dialog);
  pressButton(dialog, QStringLiteral("SchemaAddField"));
  // Two fields, one id: the row falls back to the key's initial text.
  EXPECT_EQ(rowText(rowOf(0)), "union<dense, 0 field1 utf8>");
  retype(input(dialog, QStringLiteral("Type IDs")), QStringLiteral(" 3 , , 7 "));
  chooseType(shown<SearchableSelect>(dialog, QStringLiteral("SchemaTypeSelect"))[1], QStringLiteral("float64"));
  EXPECT_EQ(rowText(rowOf(0)), "union<dense, 3 field1 utf8, 7 field_2 float64>");
  testing::click(shell_test::buttonWithText(dialog, QStringLiteral("Done")));
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(&window) == nullptr; }));
  EXPECT_EQ(typeSelectOf(0)->property("typeText").toString(), "union<dense, 3 field1 utf8, 7 field_2 float64>");
}

TEST_F(ArrowSchemaEditorTest, AdvancedModeSwitchesThroughTheTexts) {
  auto* toggle = modeSwitch->toggle();
  EXPECT_EQ(toggle->text(), "Advanced Mode");
  // A byte width that does not convert keeps form mode and says why.
  chooseType(typeSelectOf(0), QStringLiteral("fixed_size_binary"));
  retype(input(rowOf(0), QStringLiteral("Byte width")), QStringLiteral("0"));
  testing::click(toggle);
  EXPECT_EQ(errors, std::vector<std::string>{"byte width must be a positive integer"});
  EXPECT_FALSE(controller.advancedMode());
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_FALSE(typeSelectOf(0) == nullptr);

  retype(input(rowOf(0), QStringLiteral("Byte width")), QStringLiteral("8"));
  testing::click(editor->addColumnButton());
  testing::click(toggle);
  ASSERT_TRUE(controller.advancedMode());
  EXPECT_TRUE(toggle->isChecked());
  auto texts = shown<QLineEdit>(editor->content(), QStringLiteral("SchemaTypeText"));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->text(), "fixed_size_binary[8]");
  EXPECT_EQ(texts[0]->placeholderText(), "utf8");
  EXPECT_TRUE(shown<QWidget>(editor->content(), QStringLiteral("SchemaDetailsArea")).empty());
  retype(texts[0], QStringLiteral("fixed_size_list[1536]<item float32 not null>"));
  retype(texts[1], QStringLiteral("struct<a int64"));
  // A text that does not parse keeps advanced mode; the first column is
  // already rebuilt from its text.
  testing::click(toggle);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[1].find("ArrowSchemaParseException: "), std::string::npos) << errors[1];
  EXPECT_TRUE(controller.advancedMode());
  EXPECT_EQ(controller.fields[0]->type->typeKey, "vector_float32");
  texts = shown<QLineEdit>(editor->content(), QStringLiteral("SchemaTypeText"));
  retype(texts[1], QStringLiteral("struct<a int64>"));
  testing::click(toggle);
  EXPECT_FALSE(controller.advancedMode());
  EXPECT_EQ(typeSelectOf(0)->property("typeText").toString(), "fixed_size_list[1536]<item float32 not null>");
  EXPECT_EQ(input(rowOf(0), QStringLiteral("Vector dimensions"))->text(), "1536");
  EXPECT_EQ(shownText(typeSelectOf(1)), "struct<a int64>");
}

// A long schema: only the rows about the view have widgets, a change out of
// view builds nothing, and the wheel brings the other rows, which show their
// drafts and take presses; a row holding the focus keeps its widgets.
TEST_F(ArrowSchemaEditorTest, LongSchemasBuildTheRowsInView) {
  editor->refresh(
      [&] {
        for (int i = 0; i < 79; ++i) appendFieldDraft(controller.fields, QStringLiteral("column_"));
      },
      true);
  ASSERT_EQ(controller.fields.size(), 80u);
  const auto first = editor->builtRows();
  ASSERT_GT(first.size(), 3u);
  EXPECT_LT(first.size(), 40u);
  EXPECT_EQ(first.front(), controller.fields.front().get());
  EXPECT_EQ(columnRows(editor).size(), first.size());
  EXPECT_EQ(columnNames(editor).front(), "id");

  auto* name = shown<QLineEdit>(rowOf(1), QStringLiteral("SchemaFieldName")).front();
  testing::click(name);
  retype(name, QStringLiteral("kept"));
  ASSERT_TRUE(name->hasFocus());
  editor->refresh([&] { controller.fields[70]->type->setKey(QStringLiteral("struct")); }, true);
  EXPECT_EQ(editor->builtRows(), first);

  const auto wheelDown = [&] {
    testing::wheelAt(testing::windowOf(editor), testing::windowPosition(editor, QPoint(300, 200)), QPoint(0, -1200));
    testing::runQueued();
  };
  for (int i = 0; i < 60 && editor->builtRows().back() != controller.fields.back().get(); ++i) wheelDown();
  const auto last = editor->builtRows();
  ASSERT_EQ(last.back(), controller.fields.back().get());
  EXPECT_LT(last.size(), 40u);
  // The focused row stays built far out of view; the others there went.
  EXPECT_EQ(last.front(), controller.fields[1].get());
  EXPECT_EQ(std::count(last.begin(), last.end(), controller.fields.front().get()), 0);
  const auto names = columnNames(editor);
  EXPECT_EQ(names.back(), "column_80");
  EXPECT_EQ(names.front(), "kept");

  pressButton(columnRows(editor).back(), QStringLiteral("SchemaFieldRemove"));
  ASSERT_EQ(controller.fields.size(), 79u);
  EXPECT_EQ(controller.fields.back()->name, "column_79");
  EXPECT_EQ(columnNames(editor).back(), "column_79");
  EXPECT_EQ(controller.fields[1]->name, "kept");
}

// What the editor's content shows, widget by widget in the order they
// stand: kind, name, text or state (with the cursor and undo history of an
// input) and place.
std::vector<std::string> schemaShownState(const ArrowSchemaEditor* editor) {
  std::vector<std::string> out;
  const QWidget* content = editor->content();
  for (auto* widget : findDescendants<QWidget>(content)) {
    if (!widget->isVisibleTo(content->window())) continue;
    QString line = QString::fromLatin1(widget->metaObject()->className()) + ' ' + widget->objectName();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      line += " [" + edit->text() + "] at " + QString::number(edit->cursorPosition()) +
              (edit->isUndoAvailable() ? " undo" : "") + (edit->hasSelectedText() ? " selected" : "");
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      line += " [" + label->text() + "]";
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      line += box->isChecked() ? " on" : " off";
    }
    const QPoint at = widget->mapTo(content, QPoint());
    line += QStringLiteral(" %1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(widget->width()).arg(widget->height());
    out.push_back(line.toStdString());
  }
  return out;
}

// The inputs of the rows that Tab walks, from `start` (given the focus by a
// key pressed in it) round to it.
std::vector<std::string> schemaTabWalk(const ArrowSchemaEditor* editor, QWidget* start) {
  testing::pressKey(start, Qt::Key_End);
  QWindow* window = testing::windowOf(start);
  std::vector<std::string> walked;
  const QWidget* content = editor->content();
  for (int i = 0; i < 400; ++i) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) break;
    if (content->isAncestorOf(focus)) {
      const QPoint at = focus->mapTo(content, QPoint());
      auto* edit = qobject_cast<QLineEdit*>(focus);
      walked.push_back(focus->objectName().toStdString() + " " + focus->accessibleName().toStdString() + " " +
                       std::to_string(at.x()) + "," + std::to_string(at.y()) +
                       (edit ? " [" + edit->text().toStdString() + "]" : std::string()));
    }
    testing::pressKey(window, Qt::Key_Tab);
    if (QApplication::focusWidget() == start) break;
  }
  return walked;
}

// Mode switches, removals and edits let rows go and bind their widgets to
// other drafts of the same shape: what they show, how Tab walks them and
// their pixels are those of an editor built anew over the same drafts.
TEST_F(ArrowSchemaEditorTest, ReusedRowsShowWhatAFreshEditorShows) {
  const char* types[] = {"int64", "decimal128(12, 2)", "utf8", "dictionary<int32, utf8, id=0>",
                         "int64", "list<item int32>", "utf8"};
  editor->refresh(
      [&] {
        controller.fields.clear();
        int i = 0;
        for (const char* type : types) {
          controller.fields.push_back(ArrowFieldDraft::fromField(
              ArrowField("c" + std::to_string(i++), parseArrowDataType(type), true)));
        }
      },
      true);
  ASSERT_EQ(columnRows(editor).size(), std::size(types));
  const QPointer<QLineEdit> firstName = shown<QLineEdit>(rowOf(0), QStringLiteral("SchemaFieldName")).front();
  retype(firstName, QStringLiteral("first"));

  auto* toggle = modeSwitch->toggle();
  testing::click(toggle);
  ASSERT_TRUE(controller.advancedMode());
  retype(shown<QLineEdit>(rowOf(2), QStringLiteral("SchemaTypeText")).front(), QStringLiteral("int64"));
  retype(shown<QLineEdit>(rowOf(4), QStringLiteral("SchemaFieldName")).front(), QStringLiteral("fourth"));
  testing::click(toggle);
  ASSERT_FALSE(controller.advancedMode());
  // The first row's widgets came back from the pool, bound to its draft.
  ASSERT_TRUE(firstName);
  EXPECT_TRUE(firstName->isVisible());
  EXPECT_EQ(firstName->text(), "first");

  // Its widgets go back to the pool, to be bound to another int64 column.
  pressButton(rowOf(0), QStringLiteral("SchemaFieldRemove"));
  ASSERT_EQ(controller.fields.size(), std::size(types) - 1);
  choose(shown<SearchableSelect>(rowOf(0), QStringLiteral("SchemaCompressionSelect")).front(),
         QStringLiteral("zstd"), {});
  retype(input(rowOf(0), QStringLiteral("Precision")), QStringLiteral("10"));
  testing::click(shown<QCheckBox>(rowOf(4), QStringLiteral("SchemaFieldNullable")).front());
  // Typed texts the rows show again after the switches: their inputs keep
  // no undo history of the typing, as new inputs would.
  retype(shown<QLineEdit>(rowOf(5), QStringLiteral("SchemaFieldName")).front(), QStringLiteral("last"));
  testing::click(toggle);
  testing::click(toggle);
  ASSERT_FALSE(controller.advancedMode());
  ASSERT_EQ(columnNames(editor), (std::vector<std::string>{"c1", "c2", "c3", "fourth", "c5", "last"}));
  EXPECT_EQ(formatArrowSchema(controller.toSchema()),
            "c1 decimal128(10, 2),\nc2 int64,\nc3 dictionary<int32, utf8, id=0>,\nfourth int64,\n"
            "c5 list<item int32> not null,\nlast utf8");

  // The same drafts in an editor built anew, in a window like this one.
  std::vector<std::unique_ptr<ArrowFieldDraft>> copies;
  const ArrowSchema schema = controller.toSchema();
  for (const auto& field : schema.fields()) copies.push_back(ArrowFieldDraft::fromField(field));
  ArrowSchemaEditorController freshController(std::move(copies));
  QWidget freshWindow;
  freshWindow.resize(window.size());
  auto* layout = new QVBoxLayout(&freshWindow);
  auto* fresh = new ArrowSchemaEditor(freshController, true);
  layout->addWidget(fresh);
  layout->addWidget(new ArrowSchemaAdvancedModeSwitch(freshController, {}));
  freshWindow.show();
  testing::windowOf(&freshWindow);

  testing::leaveWindow(testing::windowOf(&window));
  testing::runQueued();
  EXPECT_EQ(schemaShownState(editor), schemaShownState(fresh));
  const QImage reusedPixels = editor->content()->grab().toImage();
  const QImage freshPixels = fresh->content()->grab().toImage();
  EXPECT_EQ(reusedPixels.size(), freshPixels.size());
  EXPECT_TRUE(reusedPixels == freshPixels);

  const auto walk = schemaTabWalk(editor, shown<QLineEdit>(rowOf(0), QStringLiteral("SchemaFieldName")).front());
  const auto freshWalk =
      schemaTabWalk(fresh, shown<QLineEdit>(columnRows(fresh).front(), QStringLiteral("SchemaFieldName")).front());
  EXPECT_GT(walk.size(), 12u);
  EXPECT_EQ(walk, freshWalk);
}

// Two pictures alike to the eye: the same size, every channel within two
// levels of 255 (a panel drawn from a picture blends its anti-aliased
// corners over the window in one step where the style blends them in two).
bool schemaLooksAlike(const QImage& first, const QImage& second) {
  if (first.size() != second.size()) return false;
  const QImage a = first.convertToFormat(QImage::Format_ARGB32);
  const QImage b = second.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (const int shift : {0, 8, 16, 24}) {
        if (std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)) > 2) {
          ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << p << " and " << q;
          return false;
        }
      }
    }
  }
  return true;
}

// Under the theme the rows' inputs draw their panel from a picture the style
// drew once: each measures, looks and answers presses and keys as a themed
// input does, unfocused, focused and typed into; Tab walks the rows as
// without the theme.
TEST(ArrowSchemaEditorThemedTest, InputsLookAndAnswerAsThemedInputs) {
  const QPalette palette = QApplication::palette();
  const int flashTime = QApplication::cursorFlashTime();
  const auto unthemed = [&] {
    qApp->setStyleSheet(QString());
    QApplication::setPalette(palette);
    QApplication::setCursorFlashTime(flashTime);
  };
  const auto restore = qScopeGuard(unthemed);
  QWidget window;
  applyStudioTheme(&window);
  // A cursor that does not blink: two grabs show it alike.
  QApplication::setCursorFlashTime(0);
  window.resize(1000, 760);
  const auto drafts = [] {
    std::vector<std::unique_ptr<ArrowFieldDraft>> fields;
    for (const char* type : {"decimal128(12, 2)", "int64", "fixed_size_list[4]<item float32>"}) {
      fields.push_back(ArrowFieldDraft::fromField(
          ArrowField("c" + std::to_string(fields.size()), parseArrowDataType(type), true)));
    }
    return fields;
  };
  ArrowSchemaEditorController controller(drafts());
  auto* layout = new QVBoxLayout(&window);
  auto* editor = new ArrowSchemaEditor(controller, true);
  layout->addWidget(editor, 1);
  auto* modeSwitch = new ArrowSchemaAdvancedModeSwitch(controller, {});
  layout->addWidget(modeSwitch);
  // The themed input each is compared with, beside the editor.
  auto* holder = new QWidget;
  holder->setFixedHeight(60);
  layout->addWidget(holder);
  auto* plain = new QLineEdit(holder);
  window.show();
  testing::windowOf(&window);
  const auto row = [&](int i) { return columnRows(editor)[std::size_t(i)]; };
  // What the window shows where a widget stands.
  const auto seen = [&](QWidget* widget) {
    return window.grab(QRect(widget->mapTo(&window, QPoint()), widget->size())).toImage();
  };

  const auto expectThemed = [&](QLineEdit* input) {
    ASSERT_TRUE(input);
    SCOPED_TRACE(input->objectName().toStdString() + " [" + input->text().toStdString() + "]");
    plain->setFont(input->font());
    plain->setPlaceholderText(input->placeholderText());
    plain->setText(input->text());
    plain->setCursorPosition(input->cursorPosition());
    plain->setGeometry(QRect(QPoint(), input->size()));
    EXPECT_EQ(input->sizeHint(), plain->sizeHint());
    EXPECT_EQ(input->minimumSizeHint(), plain->minimumSizeHint());
    // Neither focused yet (a setting, not input).
    input->clearFocus();
    plain->clearFocus();
    EXPECT_TRUE(schemaLooksAlike(seen(input), seen(plain)));
    // A press in the padding before the text, and one past its end.
    for (const QPoint at : {QPoint(3, input->height() / 2), QPoint(input->width() - 4, input->height() / 2)}) {
      testing::click(input, Qt::LeftButton, {}, at);
      ASSERT_TRUE(input->hasFocus());
      const int cursor = input->cursorPosition();
      const QImage focused = seen(input);
      testing::click(plain, Qt::LeftButton, {}, at);
      ASSERT_TRUE(plain->hasFocus());
      EXPECT_EQ(cursor, plain->cursorPosition());
      EXPECT_TRUE(schemaLooksAlike(focused, seen(plain)));
    }
    testing::type(input, QStringLiteral("9"));
    testing::type(plain, QStringLiteral("9"));
    EXPECT_EQ(input->text(), plain->text());
    testing::click(input, Qt::LeftButton, {}, QPoint(input->width() - 4, input->height() / 2));
    const QImage typed = seen(input);
    testing::click(plain, Qt::LeftButton, {}, QPoint(input->width() - 4, input->height() / 2));
    EXPECT_TRUE(schemaLooksAlike(typed, seen(plain)));
  };
  expectThemed(shown<QLineEdit>(row(0), QStringLiteral("SchemaFieldName")).front());
  EXPECT_EQ(controller.fields[0]->name, "c09");
  expectThemed(input(row(0), QStringLiteral("Precision")));
  EXPECT_EQ(controller.fields[0]->type->precision, "129");
  EXPECT_EQ(shownText(shown<SearchableSelect>(row(0), QStringLiteral("SchemaTypeSelect")).front()), "decimal128(129, 2)");
  expectThemed(input(row(2), QStringLiteral("List size")));
  // An empty input shows its placeholder where a themed one does.
  retype(shown<QLineEdit>(row(1), QStringLiteral("SchemaFieldName")).front(), QString());
  expectThemed(shown<QLineEdit>(row(1), QStringLiteral("SchemaFieldName")).front());

  retype(input(row(0), QStringLiteral("Precision")), QStringLiteral("12"));
  retype(input(row(2), QStringLiteral("List size")), QStringLiteral("4"));
  testing::click(modeSwitch->toggle());
  ASSERT_TRUE(controller.advancedMode());
  auto* typeText = shown<QLineEdit>(row(2), QStringLiteral("SchemaTypeText")).front();
  expectThemed(typeText);
  EXPECT_EQ(controller.fields[2]->type->advancedSource, typeText->text());
  EXPECT_NE(typeText->text(), "fixed_size_list[4]<item float32>");
  retype(shown<QLineEdit>(row(2), QStringLiteral("SchemaTypeText")).front(), QStringLiteral("utf8"));
  testing::click(modeSwitch->toggle());
  ASSERT_FALSE(controller.advancedMode());

  // Tab walks the themed rows as it walks the same drafts without the theme.
  const auto walk = [](ArrowSchemaEditor* shownEditor) {
    std::vector<std::string> names;
    for (const auto& stop : schemaTabWalk(shownEditor, shown<QLineEdit>(columnRows(shownEditor).front(),
                                                                         QStringLiteral("SchemaFieldName"))
                                                           .front())) {
      names.push_back(std::regex_replace(stop, std::regex(" -?[0-9]+,-?[0-9]+"), ""));
    }
    return names;
  };
  const auto themedWalk = walk(editor);
  EXPECT_GT(themedWalk.size(), 8u);
  std::vector<std::unique_ptr<ArrowFieldDraft>> copies;
  const ArrowSchema schema = controller.toSchema();
  for (const auto& field : schema.fields()) copies.push_back(ArrowFieldDraft::fromField(field));
  window.hide();
  unthemed();
  ArrowSchemaEditorController plainController(std::move(copies));
  QWidget plainWindow;
  plainWindow.resize(window.size());
  auto* plainLayout = new QVBoxLayout(&plainWindow);
  auto* plainEditor = new ArrowSchemaEditor(plainController, true);
  plainLayout->addWidget(plainEditor);
  plainWindow.show();
  testing::windowOf(&plainWindow);
  EXPECT_EQ(walk(plainEditor), themedWalk);
}

TEST(ArrowSchemaReadOnlyEditorTest, ShowsFieldsAndReportsSelectedNames) {
  QWidget window;
  window.resize(900, 500);
  auto* layout = new QVBoxLayout(&window);
  std::vector<std::vector<std::string>> selections;
  const ArrowSchema schema({
      ArrowField("id", parseArrowDataType("int64"), false),
      ArrowField("name", parseArrowDataType("utf8"), true, ArrowMetadata{{"a", "1"}, {"b", "2"}}),
      ArrowField("tags", parseArrowDataType("list<item utf8>")),
  });
  auto* view = new ArrowSchemaReadOnlyEditor(
      schema, [&](const std::vector<std::string>& names) { selections.push_back(names); });
  layout->addWidget(view);
  window.show();
  testing::windowOf(&window);
  auto* table = view->table();
  ASSERT_EQ(table->rowCount(), 3);
  const QStringList expected[] = {{"id", "int64", "No", ""},
                                  {"name", "utf8", "Yes", "a: 1, b: 2"},
                                  {"tags", "list<item utf8>", "Yes", ""}};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) EXPECT_EQ(table->cellText(row, column), expected[row][column]);
  }
  ASSERT_TRUE(testing::pumpUntil([&] { return table->view() && table->view()->isVisible(); }));
  auto& grid = table->view()->table();
  grid.ensureLayout();
  const auto centre = [&](std::int64_t row) { return grid.cellRectInViewport({0, row}).center().toPoint(); };
  testing::click(grid.viewport(), Qt::LeftButton, {}, centre(1));
  ASSERT_TRUE(testing::pumpUntil([&] { return !selections.empty(); }));
  EXPECT_EQ(selections.back(), std::vector<std::string>{"name"});
  testing::click(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(2));
  ASSERT_TRUE(testing::pumpUntil([&] { return selections.back().size() == 2; }));
  EXPECT_EQ(selections.back(), (std::vector<std::string>{"name", "tags"}));
}

}  // namespace
}  // namespace tandrel::studio
