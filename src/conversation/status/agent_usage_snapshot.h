#pragma once

// How full a thread's context window is, as the agent reports it in
// "tandrel.agent.usage.updated": what the thread view's usage footer and its
// tooltip show.

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::chat {

struct AgentUsageSnapshot final {
  // Trimmed, never blank.
  std::string threadId;
  std::int64_t usedTokens = 0;
  std::optional<std::int64_t> totalTokens;
  // Trimmed, never blank.
  std::optional<std::string> compactionMode;
  std::optional<std::int64_t> compactionThreshold;
  // The "usage" counters under their trimmed names, in the payload's order
  // (a name given twice keeps its first place and its last value).
  std::vector<std::pair<std::string, double>> usageValues;

  // None unless the payload is a usage update with a thread id that is not
  // blank and a "context_window" map whose "used_tokens" is a number.
  // Numbers: integers as they are, reals truncated toward zero; anything
  // else, and anything beyond 64 bits, counts as absent.
  [[nodiscard]] static std::optional<AgentUsageSnapshot> fromPayload(const Json& payload);

  bool operator==(const AgentUsageSnapshot&) const = default;
};

// Whether `next` should be shown instead of `current`: an update without
// tokens and without counters does not replace one that has tokens.
[[nodiscard]] bool shouldReplaceAgentUsageSnapshot(const std::optional<AgentUsageSnapshot>& current,
                                                   const AgentUsageSnapshot& next);

}  // namespace tandrel::chat
