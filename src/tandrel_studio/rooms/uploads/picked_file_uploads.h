#pragma once

// The Upload action of the files pane and of a folder's menu: the platform
// picker ("tandrel/file_picker") for several files, then each file in turn
// copied into the folder with a FileUpload. A file whose path is taken is
// replaced only when the user says so ("Replace"; "Skip" or a dismissal
// leaves it); a file that fails shows a destructive toast naming it, and the
// series goes on with the next one.

#include "async/future.h"
#include "tandrel_studio/rooms/uploads/file_upload.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

inline constexpr const char* kFilePickerChannel = "tandrel/file_picker";

// The picked files (paths, names and sizes, no contents); none when the
// picker was cancelled or failed.
[[nodiscard]] async::Task<std::optional<std::vector<PickedLocalFile>>> pickLocalFiles();

// Uploads the files one after another into `folder` ("" is the root);
// stops when `context` goes. The number of files stored.
[[nodiscard]] async::Task<int> uploadFilesToFolder(QWidget* context, RoomClient& room,
                                                   std::vector<PickedLocalFile> files, QString folder);

// The replace question for `name` in `folder`: true to replace.
[[nodiscard]] async::Future<bool> askToReplaceFile(QWidget* context, const QString& name, const QString& folder);

}  // namespace tandrel::studio
