#pragma once

// Rooms of a project and what connecting to a room or a managed agent needs.

#include "tandrel/common/record_reader.h"

#include <QUrl>

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel {

struct Room {
  std::string name;
  std::string id;
  Json metadata = Json::object();  // empty when the server gives none
  TextMap annotations;

  // "id" and "name" required; "metadata" an object, "annotations" an object
  // of texts, each missing or null for empty.
  [[nodiscard]] static Room fromJson(const Json& object);
  // {"name", "id", "metadata", "annotations"}, all always.
  [[nodiscard]] Json toJson() const;
  bool operator==(const Room&) const = default;
};

struct RoomsPage {
  std::vector<Room> rooms;
  std::int64_t total = 0;

  // Items under "rooms"; non-objects skipped, missing or null empty.
  [[nodiscard]] static RoomsPage fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
};

// What opening a room needs: the participant token for it, and where it is.
struct RoomConnectionInfo {
  std::string jwt;
  std::string projectId;
  QUrl roomUrl;

  // "jwt", "room_name" (not kept), "project_id" and "room_url" required;
  // a "room_url" that is not a URI throws FormatError.
  [[nodiscard]] static RoomConnectionInfo fromJson(const Json& object);
};

// What talking to a managed agent directly needs.
struct AgentConnectionInfo {
  std::string jwt;
  std::string projectId;
  QUrl agentUrl;

  // "jwt", "agent_name" (not kept), "project_id" and "agent_url" required.
  [[nodiscard]] static AgentConnectionInfo fromJson(const Json& object);
};

}  // namespace tandrel
