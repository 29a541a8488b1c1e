#pragma once

// The texts of the context-usage line under a thread's composer and of its
// tooltip: token counts written short ("12.3K", "1.2M", "999").

#include "conversation/status/agent_usage_snapshot.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel::chat {

// |n| of a million or more in millions with "M", of a thousand or more in
// thousands with "K", one decimal, a ".0" left out; else n rounded.
[[nodiscard]] std::string formatTokenCount(double n);
// "context 12.3K/100K": the used tokens, then the context threshold or,
// without one, the model window when known; empty without usage.
[[nodiscard]] std::string usageFooterText(const std::optional<AgentUsageSnapshot>& usage);
// One line per fact: context used, the context management and its
// threshold, the model window, then the counters by name.
[[nodiscard]] std::string usageTooltipText(const AgentUsageSnapshot& usage);

}  // namespace tandrel::chat
