#include "components/viewers/viewer_files.h"

#include "components/ui/page_views.h"

#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

class ViewerFilePreview final : public QWidget {
public:
  ViewerFilePreview(RoomClient*, QString path, bool, QWidget* parent = nullptr)
      : QWidget(parent), path_(std::move(path)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CenteredText(path_, this));
  }
  QString path_;
};

}  // namespace

QWidget* makeViewerFilePreview(RoomClient* room, const QString& path, bool cover) {
  return new ViewerFilePreview(room, path, cover);
}

QWidget* makeViewerFileView(RoomClient* room, const QString& path) { return makeViewerFilePreview(room, path, true); }

std::optional<QString> viewerFilePreviewPath(const QWidget* view) {
  if (const auto* preview = dynamic_cast<const ViewerFilePreview*>(view)) return preview->path_;
  return std::nullopt;
}

QWidget* keyedViewerFilePreview(QWidget* previous, RoomClient* room, const QString& path, bool cover) {
  if (previous && viewerFilePreviewPath(previous) == path) return previous;
  return makeViewerFilePreview(room, path, cover);
}

}  // namespace tandrel::studio
