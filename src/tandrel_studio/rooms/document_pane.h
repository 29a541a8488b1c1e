#pragma once

// DocumentPane: one open document of the room, its viewer chosen from the
// path: a "data:" address as its decoded text; a room file in its file
// viewer (markdown with a Preview / Editor toolbar and a save action; other
// files that are not code under an 80 px band); a "dataset://" thread in
// the dataset chat view; any other path as a synchronized document, opened
// with the room schema its extension names, in the view mode the user
// picks (Preview, Source, Json). Each time it is shown (and when its path
// changes while shown), the local participant's "current_file" becomes its
// path.
//
// The room's schemas (room_schemas.h) are read once, before anything shows.

#include "async/future.h"
#include "components/file_preview/code_preview.h"
#include "components/file_preview/code_preview_controller.h"
#include "core/subscription.h"
#include "tandrel/documents/document.h"
#include "tandrel/documents/schema.h"
#include "tandrel_studio/rooms/document_view_modes.h"
#include "tandrel_studio/rooms/room_schemas.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class DocumentsController;
class DocumentConnectionScope;

class DocumentPane final : public QWidget {
public:
  DocumentPane(QString path, RoomClient* room, DocumentsController& documents, QWidget* parent = nullptr);
  ~DocumentPane() override;

  // Another path: "current_file" follows it and the mode returns to preview.
  void setPath(QString path);
  [[nodiscard]] const QString& path() const { return path_; }

  [[nodiscard]] ViewMode viewMode() const { return viewMode_; }
  void setViewMode(ViewMode mode);
  [[nodiscard]] const std::optional<RoomSchemas>& schemas() const { return schemas_; }
  [[nodiscard]] CodePreviewController& saveController() { return saveController_; }
  // What the pane shows now.
  [[nodiscard]] QWidget* content() const { return content_; }
  [[nodiscard]] DocumentConnectionScope* documentScope() const;
  // The schema the path's extension names, when the room has it.
  [[nodiscard]] std::optional<VornSchema> schemaForPath() const;

  // The open-file rule of the pane's thread views: a data address opens as
  // an in-memory tab; any other path becomes the room address's "p".
  void openFile(const QString& path);

protected:
  void showEvent(QShowEvent* event) override;

private:
  async::Task<void> readSchemas();
  void rebuild();
  [[nodiscard]] QWidget* buildContent();
  [[nodiscard]] QWidget* buildRawFile(QWidget* viewer);
  [[nodiscard]] QWidget* buildDocumentScope();
  void setCurrentFile();

  QString path_;
  RoomClient* room_;
  DocumentsController& documents_;
  ViewMode viewMode_ = ViewMode::preview;
  bool modeChosen_ = false;
  CodePreviewController saveController_;
  std::optional<RoomSchemas> schemas_;
  std::function<void(const QString&)> openFileCallback_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
