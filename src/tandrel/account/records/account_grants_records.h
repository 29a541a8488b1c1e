#pragma once

// Grants of a project: a user's grant on a room (with an API scope), a
// managed agent's grant on a room, and a user's grant on a managed agent.

#include "tandrel/account/records/account_agents_records.h"
#include "tandrel/account/records/account_rooms_records.h"
#include "tandrel/specs/api_scope.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel {

// Whether the user administers the agent.
struct ManagedAgentGrant {
  bool admin = false;

  // "admin" is true only for the JSON value true.
  [[nodiscard]] static ManagedAgentGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ManagedAgentGrant&) const = default;
};

struct ProjectRoomGrant {
  Room room;
  std::string userId;
  ApiScope permissions;

  // "room", "user_id" and "permissions" required.
  [[nodiscard]] static ProjectRoomGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
};

struct RoomGrantsPage {
  std::vector<ProjectRoomGrant> roomGrants;
  std::int64_t total = 0;

  // Items under "room_grants"; non-objects skipped.
  [[nodiscard]] static RoomGrantsPage fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
};

struct ProjectAgentRoomGrant {
  ManagedAgent agent;
  Room room;
  AgentRoomGrant permissions;

  // "agent" and "room" required; "permissions" missing or null reads as {}.
  [[nodiscard]] static ProjectAgentRoomGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
};

struct ProjectAgentGrant {
  ManagedAgent agent;
  std::string userId;
  ManagedAgentGrant permissions;

  // "agent" and "user_id" required; "permissions" missing or null reads as {}.
  [[nodiscard]] static ProjectAgentGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
};

struct AgentGrantsPage {
  std::vector<ProjectAgentGrant> agentGrants;
  std::int64_t total = 0;

  // Items under "agent_grants"; non-objects skipped.
  [[nodiscard]] static AgentGrantsPage fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
};

}  // namespace tandrel
