#pragma once

// How the files pane opens a storage path as a tab: a ".lance" path is a
// dataset table (".catalog" opens its namespace's tables), a ".memory" path a
// memory store or a namespace's memory list, anything else a file tab of its
// extension's kind. The tab becomes active and listeners hear of it; only a
// file tab rewrites the room address (its "p"), which the caller does.

#include "tandrel_studio/rooms/documents/open_document.h"

#include <QString>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

struct StoragePathOpening {
  OpenDocumentPtr document;
  bool followsRoute = false;
};

StoragePathOpening openStoragePath(DocumentsController& documents, RoomClient* room, const QString& path);

}  // namespace tandrel::studio
