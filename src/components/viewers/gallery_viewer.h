#pragma once

// A gallery document: a grid of its items' files (4 : 3 tiles at most
// 600 px wide, so wider views get more columns) and, once an item is
// pressed, a detail view of that file under a bar with its description
// and a close button. The grid stays (hidden, with its scroll position)
// while the detail view is shown. The gallery scrolls by itself.

#include "tandrel/documents/document.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class ChangeNotifierBuilder;

class GalleryViewerElement final : public QWidget {
public:
  GalleryViewerElement(RoomClient* room, VornElementPtr root, QWidget* parent = nullptr);
  ~GalleryViewerElement() override;

  void select(const QString& path, const QString& description);
  void clearSelection();
  [[nodiscard]] const std::optional<QString>& selectedPath() const { return selectedPath_; }
  [[nodiscard]] const VornElementPtr& element() const { return root_; }
  // Builds again from the root's current items.
  void refresh();

  [[nodiscard]] QScrollArea* grid() const;
  // The tiles of the grid, in order.
  [[nodiscard]] std::vector<QWidget*> tiles() const;
  // The detail view (null while nothing is selected), its description and
  // its close button.
  [[nodiscard]] QWidget* detail() const;
  [[nodiscard]] QString detailDescription() const;
  [[nodiscard]] QWidget* closeButton() const;
  // The file view under the detail bar.
  [[nodiscard]] QWidget* detailFileView() const;

private:
  RoomClient* room_;
  VornElementPtr root_;
  std::optional<QString> selectedPath_;
  QString selectedDescription_;
  ChangeNotifierBuilder* builder_;
};

class GalleryViewer final : public QWidget {
public:
  GalleryViewer(RoomClient* room, VornDocumentPtr document, QWidget* parent = nullptr);
  ~GalleryViewer() override;

  [[nodiscard]] GalleryViewerElement* rootView() const;

private:
  RoomClient* room_;
  VornDocumentPtr document_;
  ChangeNotifierBuilder* builder_;
};

}  // namespace tandrel::studio
