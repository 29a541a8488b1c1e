#pragma once

// Settings that a thread start or a turn start carries: the tool the agent
// must use, per-toolkit options, the client's own tools and the MCP servers
// offered to the agent.

#include "core/json.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel {

// One tool, by toolkit and tool name, chosen for a thread or turn. Both names
// are required strings (a TypeError otherwise).
struct ToolChoice final {
  std::string toolkitName;
  std::string toolName;

  [[nodiscard]] static ToolChoice fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ToolChoice&) const = default;
};

// Options for one toolkit in a turn; written as {} when it has none.
struct TurnToolkitConfig final {
  std::optional<Json> clientOptions;  // an object

  [[nodiscard]] static TurnToolkitConfig fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const TurnToolkitConfig&) const = default;
};

// Toolkit name -> options, in the order given.
using TurnToolkits = std::vector<std::pair<std::string, TurnToolkitConfig>>;
[[nodiscard]] TurnToolkits turnToolkitsFromJson(const Json& json);
[[nodiscard]] Json turnToolkitsToJson(const TurnToolkits& toolkits);

// One tool that the app runs itself when the agent asks for it.
struct ClientToolkitDescription final {
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  Json inputSchema = Json::object();  // a JSON Schema object

  [[nodiscard]] static ClientToolkitDescription fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ClientToolkitDescription&) const = default;
};

// The MCP tool servers offered to the agent; each entry is an MCP server's
// JSON object, held as given.
struct TurnMcpConfig final {
  std::vector<Json> servers;

  [[nodiscard]] static TurnMcpConfig fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const TurnMcpConfig&) const = default;
};

}  // namespace tandrel
