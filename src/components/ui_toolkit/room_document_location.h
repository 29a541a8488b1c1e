#pragma once

// The location of a room page that shows one storage document: the room
// name is one path segment and the document path one query value "p", both
// percent-encoded, so that "/", "&", "#" or "?" in either cannot change the
// route.

#include <QString>

namespace tandrel::studio {

// "/projects/<project id>/rooms/<room name>?p=<path>".
[[nodiscard]] QString roomDocumentLocation(const QString& projectId, const QString& roomName, const QString& path);

}  // namespace tandrel::studio
