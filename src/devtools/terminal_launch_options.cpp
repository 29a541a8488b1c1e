/*
 * Turns the rows of the mount editor into launch options, or into an error text at the first
 * half-filled row, room mounts being checked before image mounts.
 */
#include "devtools/terminal_launch_options.h"

namespace tandrel::devtools {

std::variant<TerminalLaunchOptions, QString> buildTerminalLaunchOptions(
    const QString& command, const std::vector<EditableRoomMount>& roomMounts,
    const std::vector<EditableImageMount>& imageMounts) {
  std::vector<RoomStorageMountSpec> room;
  for (const auto& row : roomMounts) {
    const QString path = row.path.trimmed();
    const QString subpath = row.subpath.trimmed();
    // A row with both fields blank after trimming is skipped, even with readOnly set; a subpath
    // alone, such as "" with "src", is an error.
    if (path.isEmpty() && subpath.isEmpty()) continue;
    if (path.isEmpty()) return QString::fromLatin1(kRoomMountPathRequired);
    RoomStorageMountSpec mount;
    mount.path = path.toStdString();
    // A blank subpath leaves the field as constructed, not assigned an empty string.
    if (!subpath.isEmpty()) mount.subpath = subpath.toStdString();
    mount.readOnly = row.readOnly;
    room.push_back(std::move(mount));
  }
  std::vector<ImageStorageMountSpec> images;
  for (const auto& row : imageMounts) {
    const QString image = row.image.trimmed();
    const QString path = row.path.trimmed();
    if (image.isEmpty() && path.isEmpty()) continue;
    // Unlike a room mount's subpath, neither field is optional here.
    if (image.isEmpty() || path.isEmpty()) return QString::fromLatin1(kImageMountIncomplete);
    ImageStorageMountSpec mount;
    mount.image = image.toStdString();
    mount.path = path.toStdString();
    mount.readOnly = row.readOnly;
    images.push_back(std::move(mount));
  }
  TerminalLaunchOptions options;
  options.command = command;
  // Tests the rows kept, not those passed in: if all were blank, options.mounts stays untouched.
  if (!room.empty() || !images.empty()) {
    ContainerMountSpec mounts;
    if (!room.empty()) mounts.room = std::move(room);
    if (!images.empty()) mounts.images = std::move(images);
    options.mounts = std::move(mounts);
  }
  return options;
}

}  // namespace tandrel::devtools
