#pragma once

// What the schema editor's window tests share: finding the editor's current
// widgets (every structural change rebuilds them) and choosing in its selects
// through the window, and reading a schema's bytes with apache-arrow.

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/searchable_select.h"
#include "core/json.h"
#include "support/node_process.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "tandrel_studio/rooms/datasets/views/arrow_schema_editor.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::studio::schema_test {

// The shown widgets of `root` named `name`, in the order they stand.
template <class W>
[[nodiscard]] std::vector<W*> shown(const QWidget* root, const QString& name) {
  std::vector<W*> found;
  if (!root) return found;
  for (auto* widget : findDescendants<W>(root)) {
    if (widget->objectName() == name && widget->isVisibleTo(root->window())) found.push_back(widget);
  }
  return found;
}

// The top-level rows of the editor's grid.
[[nodiscard]] inline std::vector<QWidget*> columnRows(const ArrowSchemaEditor* editor) {
  std::vector<QWidget*> rows;
  for (auto* row : shown<QWidget>(editor->content(), QStringLiteral("SchemaFieldRow"))) {
    if (row->parentWidget() && row->parentWidget()->objectName() == QLatin1String("SchemaGrid")) rows.push_back(row);
  }
  return rows;
}

[[nodiscard]] inline std::vector<std::string> columnNames(const ArrowSchemaEditor* editor) {
  std::vector<std::string> names;
  for (auto* row : columnRows(editor)) {
    names.push_back(shown<QLineEdit>(row, QStringLiteral("SchemaFieldName")).front()->text().toStdString());
  }
  return names;
}

// What a closed select shows.
[[nodiscard]] inline QString shownText(SearchableSelect* select) {
  for (auto* label : select->button()->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) return label->text();
  }
  return {};
}

// Opens the select, searches for `search` and presses the option `value`.
inline void choose(SearchableSelect* select, const QString& value, const QString& search) {
  ASSERT_TRUE(select);
  testing::click(select->button());
  ASSERT_TRUE(testing::pumpUntil([&] { return select->popoverController().isOpen() && select->list()->isVisible(); }))
      << "select at " << testing::windowPosition(select->button()).x() << ","
      << testing::windowPosition(select->button()).y() << " open " << select->popoverController().isOpen();
  if (!search.isEmpty()) testing::type(select->searchField(), search);
  const auto options = select->visibleOptions();
  int row = -1;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].value == value) row = int(i);
  }
  ASSERT_GE(row, 0) << value.toStdString();
  auto* item = select->list()->item(row);
  select->list()->scrollToItem(item);
  // The choice rebuilds the editor, which deletes this select.
  QPointer<SearchableSelect> guard(select);
  testing::click(select->list()->viewport(), Qt::LeftButton, {}, select->list()->visualItemRect(item).center());
  ASSERT_TRUE(testing::pumpUntil([&] { return !guard || !guard->popoverController().isOpen(); }));
}

// Chooses a type key in a type select, found by the label of its key.
inline void chooseType(SearchableSelect* select, const QString& key) {
  choose(select, key, arrowTypeSourceForKey(key));
}

// Turns the wheel sideways over the editor until its grid's right end (the
// remove buttons) is in view: a grid with the compression column is wider
// than the Add Columns dialog.
inline void scrollToRightEnd(ArrowSchemaEditor* editor) {
  auto* content = editor->content();
  testing::wheelAt(testing::windowOf(content), testing::windowPosition(content, QPoint(40, 20)), QPoint(-1200, 0));
}

// Replaces the text of an input by typing.
inline void retype(QLineEdit* edit, const QString& text) {
  ASSERT_TRUE(edit);
  testing::pressKey(edit, Qt::Key_A, Qt::ControlModifier);
  testing::pressKey(edit, Qt::Key_Backspace);
  if (!text.isEmpty()) testing::type(edit, text);
}

// The labelled input of a details area (named after its label).
[[nodiscard]] inline QLineEdit* input(const QWidget* root, const QString& label) {
  const auto inputs = shown<QLineEdit>(root, label);
  return inputs.empty() ? nullptr : inputs.front();
}

// apache-arrow's reading of Arrow IPC schema bytes: per field its name,
// nullability, metadata, type text and children.
[[nodiscard]] inline Json arrowPeerFields(const QByteArray& bytes) {
  testing::TempDir dir;
  const std::string path = dir.file("schema.arrow");
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return Json();
  file.write(bytes);
  file.close();
  const auto result =
      testing::runNodeScript(testing::sourceDir() + "/tests/tandrel_studio/rooms/datasets/views/schema_peer_read.mjs",
                             {path});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  if (result.exitCode != 0) return Json();
  return Json::parse(result.out);
}

}  // namespace tandrel::studio::schema_test
