/*
 * Loads schemas from the room's storage into a map, one awaited request at a time. The listing and
 * each file have their own try block: the first ends the load, the second only moves on to the
 * next file. The client is held by reference across the awaits, so it must outlive the task.
 */
#include "tandrel_studio/rooms/room_schemas.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/text_codec.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

namespace tandrel::studio {
namespace {

const Logger& roomSchemasLog() {
  static const Logger logger("tandrel.studio.document_pane");
  return logger;
}

}  // namespace

async::Task<RoomSchemas> loadRoomSchemas(RoomClient& room) {
  RoomSchemas schemas;
  std::vector<StorageEntry> entries;
  try {
    auto listing = room.storage().list(".schemas");
    entries = co_await listing;
  } catch (...) {
    roomSchemasLog().info("No room schemas: " + describeError(std::current_exception()));
    co_return schemas;
  }
  for (const auto& entry : entries) {
    if (entry.isFolder || !entry.name.ends_with(".json")) continue;
    // Five is the length of ".json", so "task.json" is stored as "task". The test above is
    // case-sensitive and passes over "task.JSON".
    const std::string name = entry.name.substr(0, entry.name.size() - 5);
    try {
      auto downloading = room.storage().download(".schemas/" + entry.name);
      const auto file = co_await downloading;
      const Json json = Json::parse(decodeUtf8ToStd(file->data()));
      // Valid JSON such as a list is thrown into the catch below, to be logged and skipped like a
      // broken file.
      if (!json.is_object()) throw FormatError("A schema must be a JSON object");
      schemas.insert_or_assign(name, VornSchema::fromJson(json));
    } catch (...) {
      roomSchemasLog().warning("Skipping the room schema " + entry.name + ": " +
                                describeError(std::current_exception()));
    }
  }
  co_return schemas;
}

}  // namespace tandrel::studio
