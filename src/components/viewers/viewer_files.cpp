#include "components/viewers/viewer_files.h"

// file_preview.h keeps a guarded pointer to the menu region it declares only.
#include "components/ui/coordinated_context_menu.h"
#include "components/file_preview/file_preview.h"

namespace tandrel::studio {

std::optional<QString> viewerFilePreviewPath(const QWidget* view) {
  if (const auto* preview = dynamic_cast<const FilePreview*>(view)) return preview->path();
  return std::nullopt;
}

QWidget* keyedViewerFilePreview(QWidget* previous, RoomClient* room, const QString& path, bool cover) {
  if (previous && viewerFilePreviewPath(previous) == path) return previous;
  return new FilePreview(path, room, cover ? BoxFit::cover : BoxFit::contain);
}

}  // namespace tandrel::studio
