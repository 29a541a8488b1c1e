#pragma once

// Records of thread answers: how to reach a realtime thread, and one thread
// of an agent's thread listing.

#include "tandrel/common/record_reader.h"

#include "core/json.h"

#include <optional>
#include <string>

namespace tandrel {

// The connection details an agent returns for a thread started with a
// realtime protocol. Header values may be credentials: never log them.
struct AgentRealtimeConnectionInfo final {
  std::string protocol;
  std::string url;
  TextMap headers;  // values as text
  std::optional<std::string> webOnlyProtocol;

  [[nodiscard]] static AgentRealtimeConnectionInfo fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentRealtimeConnectionInfo&) const = default;
};

// One thread of a listing. The times stay the text the agent sent ("" when
// it sent none).
struct AgentThreadListEntry final {
  std::string path;
  std::string name;
  std::string createdAt;
  std::string modifiedAt;

  [[nodiscard]] static AgentThreadListEntry fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentThreadListEntry&) const = default;
};

}  // namespace tandrel
