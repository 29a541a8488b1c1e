#pragma once

// The memory tabs of the room page: a namespace's stores (kind "memories")
// and one store (kind "memory"), each at its encoded path. An open tab of
// that kind and path is found again; else one is added whose view the tab
// builds itself. The caller makes the tab active.

#include "tandrel_studio/rooms/documents/open_document.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

OpenDocumentPtr ensureMemoriesDocument(DocumentsController& documents, RoomClient* room,
                                       const std::optional<QStringList>& namespacePath);
OpenDocumentPtr ensureMemoryDocument(DocumentsController& documents, RoomClient* room, const QString& name,
                                     const std::optional<QStringList>& namespacePath);

// The views of a memory tab from its path alone (null when the path names
// no store, or no listing, as asked).
[[nodiscard]] QWidget* buildMemoriesView(RoomClient& room, DocumentsController& documents, const QString& path,
                                         QWidget* parent);
[[nodiscard]] QWidget* buildMemoryDetailView(RoomClient& room, const QString& path, QWidget* parent);

}  // namespace tandrel::studio
