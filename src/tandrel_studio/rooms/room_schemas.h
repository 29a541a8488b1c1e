#pragma once

// The room's published schemas: every ".json" file of the folder ".schemas",
// read one after another as the UTF-8 JSON form of a schema and named by the
// file name without ".json". A file that cannot be read or is not a schema
// is skipped (and logged with its name), so the others still apply; a
// folder that cannot be listed gives none.

#include "async/future.h"
#include "tandrel/documents/schema.h"

#include <map>
#include <string>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

using RoomSchemas = std::map<std::string, VornSchema>;

[[nodiscard]] async::Task<RoomSchemas> loadRoomSchemas(RoomClient& room);

}  // namespace tandrel::studio
