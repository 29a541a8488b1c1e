#pragma once

// Records of progress reports: a tool call's output line and the state of a
// thread's context window.

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel {

// One output line of a running tool call; both keys are required.
struct AgentToolCallLogLine final {
  std::string source;
  std::string text;

  [[nodiscard]] static AgentToolCallLogLine fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentToolCallLogLine&) const = default;
};

// How full a thread's context window is; "used_tokens" reads 0 when absent.
struct AgentContextWindowUsage final {
  std::int64_t usedTokens = 0;
  std::optional<std::int64_t> totalTokens;
  std::optional<std::string> compactionMode;
  std::optional<std::int64_t> compactionThreshold;

  [[nodiscard]] static AgentContextWindowUsage fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentContextWindowUsage&) const = default;
};

}  // namespace tandrel
