#pragma once

// How the document viewers show room files: a storage-backed preview of a
// path, and the full view of a file (none for kinds without one). Previews
// are keyed by path: a view that shows the same path again keeps its
// preview (and its download) instead of making a new one.

#include <QString>
#include <QWidget>

#include <optional>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

// The preview of `path` filling its box (cover) or fitting inside it.
[[nodiscard]] QWidget* makeViewerFilePreview(RoomClient* room, const QString& path, bool cover);
// The path of a preview made above, or none for any other view.
[[nodiscard]] std::optional<QString> viewerFilePreviewPath(const QWidget* view);
// The full view of `path` as the file pane shows it, or null when its kind
// has none (an archive, say).
[[nodiscard]] QWidget* makeViewerFileView(RoomClient* room, const QString& path);
// `previous` when it previews `path`, else a new preview.
[[nodiscard]] QWidget* keyedViewerFilePreview(QWidget* previous, RoomClient* room, const QString& path, bool cover);

}  // namespace tandrel::studio
