#pragma once

// The schema editor's views over an ArrowSchemaEditorController:
// - ArrowSchemaEditor: the columns as a grid (name, type, nullable, the
//   optional compression, remove), each type composed from the type list
//   with the inputs, child selects and nested grids its key needs (form
//   mode), or typed as one line of type text (advanced mode); "Add Column"
//   under it. Unions and dictionaries are edited in dialogs over it.
// - ArrowSchemaAdvancedModeSwitch: "Advanced Mode"; a switch that fails
//   (a parameter that does not convert, a text that does not parse) stays
//   where it was and hands the error to `onError`.
// - ArrowSchemaReadOnlyEditor: an existing schema in an in-memory grid
//   ("Name", "Type", "Nullable", "Metadata") whose row selection is
//   reported as column names.
//
// Typing changes the drafts at once and updates the texts derived from them
// (the type selects, the dictionary and union rows) in the editor and in an
// open dialog; a change of structure (a key chosen, a column added or
// removed, the mode) rebuilds the open dialog and the editor's rows whose
// drafts changed: a row whose draft is the same object with the same keys,
// children and texts as when it was built stays as it is (with its focus and
// its typed text), so one change in a long schema builds one row, not all.
// Only the rows in view have widgets (a row is built as it scrolls in): the
// others keep their place by their height (measured when they were last
// built, or that of a row of the same shape), so a schema of hundreds of
// columns builds a screenful, and a change out of view builds nothing. A row
// holding the focus keeps its widgets wherever it is scrolled. The widgets of
// a row let go (rebuilt, scrolled out, removed, the mode switched) are kept
// hidden by the row's shape and bound to the next draft of that shape that
// needs a row, showing it as new widgets would (texts, cursors, undo, focus
// order): a mode switched back, or a rebuild of the whole grid, makes no
// widgets.
// The editor never shows an error itself.

#include "arrow/data_types.h"
#include "core/subscription.h"
#include "tandrel_studio/rooms/datasets/arrow_schema_editor_controller.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QScrollArea;

namespace tandrel::data_grid {
class InMemoryTable;
}

namespace tandrel::studio {

class Dialog;

// "a: 1, b: 2"; empty without entries.
[[nodiscard]] QString formatMetadata(const ArrowMetadata& metadata);

class ArrowSchemaEditor final : public QWidget {
public:
  ArrowSchemaEditor(ArrowSchemaEditorController& controller, bool showCompression, QWidget* parent = nullptr);
  ~ArrowSchemaEditor() override;

  [[nodiscard]] ArrowSchemaEditorController& controller() const { return *controller_; }
  void setController(ArrowSchemaEditorController& controller);
  [[nodiscard]] bool showsCompression() const { return showCompression_; }

  // Applies `change` to the drafts and shows it: a structural change
  // rebuilds the editor (and the open dialog), a text change updates the
  // derived texts.
  void refresh(const std::function<void()>& change, bool structural);

  // The content now shown (its rows rebuilt on structural changes), the "Add
  // Column" button and the open dictionary or union dialog, for tests and
  // the gallery.
  [[nodiscard]] QWidget* content() const { return content_; }
  [[nodiscard]] QPushButton* addColumnButton() const { return addColumn_; }
  [[nodiscard]] Dialog* openDialog() const;
  [[nodiscard]] int rebuildCount() const { return rebuilds_; }

  // The drafts' dialogs (the edit buttons of the union and dictionary rows).
  void openDictionaryDialog(ArrowTypeDraft& draft);
  void openUnionDialog(ArrowTypeDraft& draft);

  // Rebuilds the rows whose drafts changed, and places the rows in the
  // order of the drafts.
  void rebuild();
  // The drafts whose rows have widgets now, in the drafts' order.
  [[nodiscard]] std::vector<const ArrowFieldDraft*> builtRows() const;
  // Lets every row go and gives the rows in view widgets again, as for
  // another controller (the pooled widgets of their shapes first).
  void rebuildAll();

  struct Surface;
  struct Row;
  struct RowView;

private:
  void updateTexts();
  void buildContent();
  // Gives widgets to the rows near the view, lets go of those far from it,
  // and places them all.
  void placeRows();
  // Gives a row widgets: a pooled view of its shape bound to its draft, or
  // new ones.
  void buildRow(Row& row, bool advanced);
  // Takes a row's widgets away, into the pool.
  void letGo(Row& row);

  ArrowSchemaEditorController* controller_;
  bool showCompression_;
  Subscription modeListening_;
  QScrollArea* scroll_;
  QPointer<QWidget> content_;
  QPushButton* addColumn_ = nullptr;
  QWidget* grid_ = nullptr;
  QWidget* gridHeader_ = nullptr;
  QWidget* noColumns_ = nullptr;
  // The grid's rows in the order of the drafts.
  std::vector<std::unique_ptr<Row>> rows_;
  // The height of a built row by its shape (mode, keys and nesting), for
  // the rows not built yet.
  QHash<QString, int> shapeHeights_;
  // The widgets of rows let go, hidden, by shape: bound again to a draft of
  // that shape instead of made anew (a mode switched back, a row scrolled
  // back into view).
  std::map<QString, std::vector<std::unique_ptr<RowView>>> pool_;
  std::size_t pooledCount_ = 0;
  bool placing_ = false;
  // The built rows' widgets are to be put in the drafts' order among the
  // grid's children.
  bool restack_ = false;
  // The open dialog's own rebuild; none while no dialog is open.
  std::function<void(bool structural)> dialogRebuild_;
  QPointer<Dialog> dialog_;
  int rebuilds_ = 0;
};

class ArrowSchemaAdvancedModeSwitch final : public QWidget {
public:
  using OnError = std::function<void(std::exception_ptr error)>;
  ArrowSchemaAdvancedModeSwitch(ArrowSchemaEditorController& controller, OnError onError,
                                QWidget* parent = nullptr);
  ~ArrowSchemaAdvancedModeSwitch() override;

  void setController(ArrowSchemaEditorController& controller);
  [[nodiscard]] QCheckBox* toggle() const { return toggle_; }

private:
  void setAdvancedMode(bool value);

  ArrowSchemaEditorController* controller_;
  OnError onError_;
  QCheckBox* toggle_;
  Subscription modeListening_;
};

class ArrowSchemaReadOnlyEditor final : public QWidget {
public:
  // The names of the selected columns, in the order first selected.
  using OnSelectionChanged = std::function<void(const std::vector<std::string>& names)>;
  ArrowSchemaReadOnlyEditor(ArrowSchema schema, OnSelectionChanged onSelectionChanged, QWidget* parent = nullptr);
  ~ArrowSchemaReadOnlyEditor() override;

  [[nodiscard]] data_grid::InMemoryTable* table() const { return table_; }

private:
  ArrowSchema schema_;
  data_grid::InMemoryTable* table_;
};

}  // namespace tandrel::studio
