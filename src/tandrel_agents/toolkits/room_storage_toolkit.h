#pragma once

// RoomStorageToolkit ("room_storage"): the client toolkit through which a
// chat's agent lists, reads, searches, writes, copies and deletes files, and
// obtains download links, in the storage of the rooms the user shared with
// that chat. Its seven tools, in order: "list_files_in_room", "read_file",
// "grep_file", "get_file_download_url", "write_file", "copy_file",
// "delete_file".
//
// Every call checks all its arguments before connecting (failures are
// RoomServerExceptions with the texts below), then opens its own short-lived
// room connection ("room-storage-toolkit") and disposes of it when done.
//
//   "<field> is required."                      room not a text or blank; path not
//                                               a text; pattern empty; text not a text
//   "room '<r>' is not shared with this toolkit."
//   "<field> may not contain . or .. segments."  (backslashes read as "/")
//   "path is required." / "destination_path is required."
//                                               the storage root (empty or only
//                                               slashes) as a path to write or delete
//   "<field> must be a non-negative integer."   offset, before, after
//
// Paths are used trimmed with backslashes turned into slashes. Flags are true
// only for the boolean true. Text results count UTF-16 code units and stop at
// 20000 characters. Files above 64 MiB are refused before they are fetched
// whole ("file '<path>' is too large: ..."). A pattern that PCRE2 cannot
// compile fails with FormatError; a search that exceeds its bounds fails
// with a RoomServerException naming the line (room_storage_grep.h).

#include "tandrel/account/tandrel_client.h"
#include "tandrel/room/toolkit.h"
#include "tandrel_agents/toolkits/room_toolkit_access.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tandrel {

class RoomStorageToolkit final : public Toolkit {
public:
  static constexpr qsizetype kTextLimit = 20000;
  static constexpr std::int64_t kMaxFileBytes = std::int64_t(64) * 1024 * 1024;

  // ArgumentError on "rooms", "RoomStorageToolkit requires at least one
  // allowed room." when no name is left after normalizeToolkitRooms.
  RoomStorageToolkit(Tandrel account, std::string projectId, const std::vector<std::string>& rooms);

  [[nodiscard]] const std::vector<std::string>& allowedRooms() const { return access_->rooms(); }

private:
  explicit RoomStorageToolkit(std::shared_ptr<const ToolkitRoomAccess> access);

  std::shared_ptr<const ToolkitRoomAccess> access_;
};

}  // namespace tandrel
