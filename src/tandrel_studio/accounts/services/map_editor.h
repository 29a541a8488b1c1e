#pragma once

// MapEditor: a titled list of text keys and values ("NAME", a "value" that
// grows to as many lines as its text needs, a remove button; "No entries."
// without rows) with "Add". It reads its owner's map once, when it is made,
// and after every change reports a map built from its rows in order: a key
// met twice keeps the place of its first row and the value of its last;
// empty keys are reported like any other. An owner that wants it to start
// from another map makes a new editor.

#include "tandrel/common/record_reader.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tandrel::studio {

class MiniFrame;

struct MapEditorParams {
  QString title;
  TextMap map;
  std::function<void(const TextMap&)> onChanged;
};

// The map the rows give, as the editor reports it.
[[nodiscard]] TextMap mapEditorValue(const std::vector<std::pair<std::string, std::string>>& rows);

class MapEditor final : public QWidget {
public:
  explicit MapEditor(MapEditorParams params, QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& rows() const { return rows_; }
  [[nodiscard]] MiniFrame* frame() const { return frame_; }
  [[nodiscard]] QPushButton* addButton() const { return add_; }
  [[nodiscard]] QLineEdit* keyField(int index) const;
  [[nodiscard]] QPlainTextEdit* valueField(int index) const;
  [[nodiscard]] QPushButton* removeButton(int index) const;

private:
  QWidget* buildRows();
  void emitMap();

  MapEditorParams params_;
  std::vector<std::pair<std::string, std::string>> rows_;
  QPushButton* add_;
  MiniFrame* frame_;
};

}  // namespace tandrel::studio
