#pragma once

// The document pane's toolbars: a row of mode tabs centred in the pane (at
// most 500 px wide, narrower in a narrow pane) with actions at its right
// end, and the save action of a markdown file's editor.

#include "components/file_preview/code_preview_controller.h"
#include "core/subscription.h"
#include "tandrel_studio/rooms/document_view_modes.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTabBar;

namespace tandrel::studio {

class Spinner;

// The mode tabs; choosing one calls back with its mode.
[[nodiscard]] QTabBar* documentModeTabs(const std::vector<ViewMode>& modes, ViewMode selected,
                                        std::function<void(ViewMode)> onChosen);

// The tabs centred (a blank as wide as `trailing` balances it), `trailing`
// at the right end.
class DocumentToolbar final : public QWidget {
public:
  DocumentToolbar(QWidget* tabs, QWidget* trailing);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void fit();

  QPointer<QWidget> trailing_;
  QWidget* balance_;
};

// "Save failed: " and the error (one line, cut with an ellipsis), then the
// "Save" button: destructive while there are unsaved changes, a save runs or
// the last one failed, secondary otherwise; enabled only with unsaved
// changes and no save running; a progress ring in place of its icon while
// saving.
class DocumentSaveAction final : public QWidget {
public:
  explicit DocumentSaveAction(CodePreviewController& controller);
  [[nodiscard]] QPushButton* button() const { return save_; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void refresh();
  void elide();

  CodePreviewController& controller_;
  QLabel* error_;
  QPushButton* save_;
  Spinner* spinner_;
  QString errorText_;
  Subscription changes_;
};

}  // namespace tandrel::studio
