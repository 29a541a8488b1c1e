#pragma once

// One session of a room or of a managed agent.

#include "core/json.h"
#include "core/timestamp.h"

#include <optional>
#include <string>

namespace tandrel {

struct RoomSession {
  std::string id;
  std::optional<std::string> roomId;
  std::string roomName;
  Timestamp started;
  bool active = false;
  std::string kind = "room";
  std::optional<std::string> agentId;
  std::optional<std::string> agentName;

  // "id", "room_name" and "created_at" (ISO-8601) required; "is_active"
  // missing or null gives false; "kind" missing or null gives "room";
  // "participants", when there, must be an object of numbers (not kept).
  [[nodiscard]] static RoomSession fromJson(const Json& object);
  // The started time goes out under "started_at"; "agent_id" and
  // "agent_name" only when set.
  [[nodiscard]] Json toJson() const;
  bool operator==(const RoomSession&) const = default;
};

}  // namespace tandrel
