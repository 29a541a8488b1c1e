#pragma once

// The room workspace's panels in nested splitters: the left column (the
// files pane) beside the documents pane, both above the developer console.
// Which exist follows the room controller and the active tab; every change
// of either recomputes the shares and lays the panels out anew at them (in
// new splitters only when the set of panels changes),
// dropping sizes the user dragged; until the user drags, a new size lays
// them out at the shares again. The panes themselves are kept (moved
// into the new splitters, not rebuilt), so their state survives. A drag
// never makes the main area or a column smaller than 0.2 of its splitter.

#include "tandrel_studio/rooms/room_layout.h"

#include "core/subscription.h"

#include <QPointer>
#include <QWidget>

class QSplitter;

namespace tandrel::studio {

class DeveloperConsolePanel;
class DocumentsController;
class DocumentsPane;
class RoomController;

class RoomPanes final : public QWidget {
public:
  RoomPanes(RoomController& controller, DocumentsController& documents, RoomLayout& layout, QWidget* filesPane,
            DocumentsPane* documentsPane, DeveloperConsolePanel* console, QWidget* parent = nullptr);
  ~RoomPanes() override;

  // A fresh arrangement at the computed shares (resetMainPanelsLayout).
  void resetLayout();
  // The console at 300 pixels (at most 0.8 of the height), laid out anew.
  void expandConsole();

  [[nodiscard]] QSplitter* outer() const;
  [[nodiscard]] QSplitter* inner() const;
  [[nodiscard]] const RoomPanels& panels() const { return panels_; }
  // How many times the arrangement was made anew.
  [[nodiscard]] int resets() const { return resets_; }

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void recompute();
  void applySizes();
  void keepMinimumShares(QSplitter* splitter, const std::vector<double>& minimums);

  RoomController& controller_;
  DocumentsController& documents_;
  RoomLayout& layout_;
  QPointer<QWidget> filesPane_;
  QPointer<DocumentsPane> documentsPane_;
  QPointer<DeveloperConsolePanel> console_;
  QPointer<QSplitter> outer_;
  QPointer<QSplitter> inner_;
  RoomPanels panels_;
  bool sizesPending_ = true;
  // A handle was dragged since the last arrangement.
  bool userSized_ = false;
  int resets_ = 0;
  Subscription controllerChanges_;
  Subscription documentsChanges_;
};

}  // namespace tandrel::studio
