#pragma once

// What the document pane shows of a file or a document: a markdown file's
// Preview / Editor view with its save action, and an open synchronized
// document's toolbar (mode tabs, "Publish" for a schema document, copying
// its encoded form) above the view of the chosen mode.

#include "tandrel/documents/document.h"
#include "tandrel_studio/rooms/document_view_modes.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class CodePreview;
class DocumentPane;
class DocumentSaveAction;

// The editor stays built, so unsaved edits survive a look at the preview;
// the preview is read afresh each time it is chosen, so it shows what was
// saved.
class DocumentRawFileView final : public QWidget {
public:
  DocumentRawFileView(DocumentPane& pane, RoomClient* room, QWidget* viewer);
  [[nodiscard]] CodePreview* editor() const { return editor_; }

private:
  void show(ViewMode mode, bool first = false);

  DocumentPane& pane_;
  RoomClient* room_;
  QStackedWidget* stack_;
  QPointer<QWidget> preview_;
  CodePreview* editor_;
  DocumentSaveAction* save_;
};

// Preview by the extension: ".document", ".thread", ".gallery",
// ".presentation", ".transcript" and ".form" have viewers of their own,
// others the element view; Json the JSON view; Source the element view.
class DocumentModeView final : public QWidget {
public:
  DocumentModeView(DocumentPane& pane, RoomClient* room, VornDocumentPtr document);
  [[nodiscard]] const VornDocumentPtr& document() const { return document_; }
  [[nodiscard]] QWidget* body() const { return body_; }

private:
  void showMode(ViewMode mode);
  [[nodiscard]] QWidget* buildBody(ViewMode mode);
  [[nodiscard]] QWidget* buildThread();

  DocumentPane& pane_;
  RoomClient* room_;
  VornDocumentPtr document_;
  QVBoxLayout* layout_ = nullptr;
  QPointer<QWidget> body_;
  ViewMode shownMode_ = ViewMode::preview;
};

}  // namespace tandrel::studio
