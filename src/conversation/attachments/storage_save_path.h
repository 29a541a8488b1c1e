#pragma once

// Where the save surface stores a file: the typed name completed with the
// suggested name's extension, placed in the chosen folder.

#include <QString>

namespace tandrel::chat {

// The trimmed name, with the suggested name's extension appended when the
// name's last segment has none; a name ending in "/" names a folder and
// gets the whole suggested name; a blank name is the suggested name.
[[nodiscard]] QString applySuggestedFileExtension(const QString& name, const QString& suggested);

// The storage path of a save: the typed name (or the suggested one), inside
// `folder` unless it holds a "/" (then it is a path from the storage root),
// completed by applySuggestedFileExtension.
[[nodiscard]] QString resolvedSaveFullPath(const QString& typedName, const QString& folder, const QString& suggested);

}  // namespace tandrel::chat
