#pragma once

// The full view of a room file, chosen by its kind: images in a zoomable,
// pannable area (up to 2.5 times), videos in one with the default limits,
// audio centred, PDF, code, markdown, TSV and custom kinds as their
// storage-backed previews, fixed texts for Parquet, office and Lance files,
// and no view at all for an unknown kind (the caller decides what to show).
// A chat thread file shows a placeholder naming its path until the thread
// view is part of the application.

#include <QString>
#include <QWidget>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

[[nodiscard]] QWidget* fileViewer(RoomClient* room, const QString& path);

}  // namespace tandrel::studio
