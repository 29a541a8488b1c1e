#pragma once

// Managed agents: agents the platform hosts, described by a configuration.

#include "core/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel {

struct ManagedAgent {
  std::string name;
  std::string id;
  Json configuration = Json::object();  // the agent's specification as stored

  // "id" and "name" required; "configuration" an object, missing or null
  // for empty.
  [[nodiscard]] static ManagedAgent fromJson(const Json& object);
  // {"name", "id", "configuration"}.
  [[nodiscard]] Json toJson() const;
  bool operator==(const ManagedAgent&) const = default;
};

struct AgentsPage {
  std::vector<ManagedAgent> agents;
  std::int64_t total = 0;

  [[nodiscard]] static AgentsPage fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
};

}  // namespace tandrel
