#pragma once

// The error an agent reports when it rejects a request or a turn fails.

#include "core/json.h"

#include <optional>
#include <string>

namespace tandrel {

struct AgentError final {
  std::string message;
  std::optional<std::string> code;

  // "message" is required ("missing string field 'message'").
  [[nodiscard]] static AgentError fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentError&) const = default;
};

}  // namespace tandrel
