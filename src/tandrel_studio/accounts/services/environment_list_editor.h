#pragma once

// EnvironmentListEditor: a titled list of environment variables as name and
// value rows ("NAME", "value", a remove button; "No variables." without
// rows) with "Add". It reads its owner's list once, when it is made (names
// and plain values only: a token or a secret reference is not copied), and
// reports its whole row list after every change, every keystroke included,
// blank names and all. It validates nothing. An owner that wants it to
// start from another list makes a new editor.

#include "tandrel/specs/container_spec.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace tandrel::studio {

class MiniFrame;

struct EnvironmentListEditorParams {
  QString title;
  std::vector<EnvironmentVariable> variables;
  std::function<void(const std::vector<EnvironmentVariable>&)> onChanged;
};

class EnvironmentListEditor final : public QWidget {
public:
  explicit EnvironmentListEditor(EnvironmentListEditorParams params, QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<EnvironmentVariable>& rows() const { return rows_; }
  [[nodiscard]] MiniFrame* frame() const { return frame_; }
  [[nodiscard]] QPushButton* addButton() const { return add_; }
  // The fields and remove button of row `index` while the frame is open; null otherwise.
  [[nodiscard]] QLineEdit* nameField(int index) const;
  [[nodiscard]] QLineEdit* valueField(int index) const;
  [[nodiscard]] QPushButton* removeButton(int index) const;

private:
  QWidget* buildRows();
  void emitRows();

  EnvironmentListEditorParams params_;
  std::vector<EnvironmentVariable> rows_;
  QPushButton* add_;
  MiniFrame* frame_;
};

}  // namespace tandrel::studio
