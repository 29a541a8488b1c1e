#pragma once

// How the document viewers embed room files: storage-backed previews keyed
// by path. A view that shows the same path again keeps its preview (and
// its one download-address lookup) instead of making a new one.

#include <QString>
#include <QWidget>

#include <optional>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

// The path of `view` when it is a file preview, else none.
[[nodiscard]] std::optional<QString> viewerFilePreviewPath(const QWidget* view);
// `previous` when it previews `path`, else a new preview that fills its
// box (cover) or fits inside it.
[[nodiscard]] QWidget* keyedViewerFilePreview(QWidget* previous, RoomClient* room, const QString& path, bool cover);

}  // namespace tandrel::studio
