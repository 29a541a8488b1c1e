#pragma once

// A general document as a page: headings, markdown blocks ("content",
// "body", "speech"), steps, file previews and "plan" cards; elements of any
// other tag show only their child elements. Each element's view rebuilds
// when that element changes, the whole page when the document does; views
// of elements still in the document are kept (file previews keep their
// download), so a live document does not flicker. The page does not
// scroll: put it in a scroll area.

#include "tandrel/documents/document.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class ChangeNotifierBuilder;

class DocumentViewerElement final : public QWidget {
public:
  // `textColor`: the colour of its text and its subtree's (none: the theme's).
  DocumentViewerElement(RoomClient* room, VornElementPtr element, std::optional<QColor> textColor = std::nullopt,
                        QWidget* parent = nullptr);
  ~DocumentViewerElement() override;

  // Builds again from the element's current state, down the subtree.
  void refresh();

  [[nodiscard]] const VornElementPtr& element() const { return element_; }
  // The element's own view (a heading, a markdown block, a file preview, a
  // plan card or the column of its children).
  [[nodiscard]] QWidget* content() const;
  // The views of the child elements (plans and other tags).
  [[nodiscard]] std::vector<DocumentViewerElement*> childViews() const;

private:
  [[nodiscard]] QWidget* build(QWidget* previous);

  RoomClient* room_;
  VornElementPtr element_;
  std::optional<QColor> textColor_;
  ChangeNotifierBuilder* builder_;
};

class DocumentViewer final : public QWidget {
public:
  DocumentViewer(RoomClient* room, VornDocumentPtr document, QWidget* parent = nullptr);
  ~DocumentViewer() override;

  [[nodiscard]] DocumentViewerElement* rootView() const;

private:
  RoomClient* room_;
  VornDocumentPtr document_;
  ChangeNotifierBuilder* builder_;
};

}  // namespace tandrel::studio
