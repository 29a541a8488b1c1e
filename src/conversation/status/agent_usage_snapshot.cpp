/*
 * Reads a usage payload into a snapshot of a thread's context window and decides whether a newer
 * snapshot may take the place of the current one. fromPayload insists on the type, thread id and
 * used token count, and treats the remaining fields as optional, using asInt and readUsageValues
 * to drop unusable numbers.
 */
#include "conversation/status/agent_usage_snapshot.h"

#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tandrel::chat {

namespace {

// Fractions are cut toward zero, so 12.9 gives 12. Unsigned numbers are tested first because they
// also pass as integers, and one above the signed range would otherwise wrap to a negative value.
std::optional<std::int64_t> asInt(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::int64_t(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    const double truncated = std::trunc(value->get<double>());
    // -2^63 is the smallest integer; 2^63 is already beyond the largest.
    if (!std::isfinite(truncated) || truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return std::int64_t(truncated);
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, double>> readUsageValues(const Json* usage) {
  std::vector<std::pair<std::string, double>> values;
  if (!usage || !usage->is_object()) return values;
  for (auto it = usage->begin(); it != usage->end(); ++it) {
    const Json& value = it.value();
    if (!value.is_number()) continue;
    const double number = value.get<double>();
    if (!std::isfinite(number)) continue;
    const std::string_view key = chatTrimmedView(it.key());
    if (key.empty()) continue;
    // Keys can become equal once trimmed; the later value then wins but keeps the earlier one's
    // position.
    const auto same = std::find_if(values.begin(), values.end(), [&](const auto& entry) { return entry.first == key; });
    if (same != values.end()) {
      same->second = number;
    } else {
      values.emplace_back(std::string(key), number);
    }
  }
  return values;
}

}  // namespace

// Optional fields that are missing or of the wrong type stay empty and do not reject the payload.
std::optional<AgentUsageSnapshot> AgentUsageSnapshot::fromPayload(const Json& payload) {
  const Json* type = json::field(payload, "type").value;
  if (!type || !type->is_string() || type->get_ref<const std::string&>() != AgentUsageUpdated::kType) {
    return std::nullopt;
  }
  const Json* threadId = json::field(payload, "thread_id").value;
  if (!threadId || !threadId->is_string()) return std::nullopt;
  const std::string_view thread = chatTrimmedView(threadId->get_ref<const std::string&>());
  const Json* window = json::field(payload, "context_window").value;
  if (thread.empty() || !window || !window->is_object()) return std::nullopt;
  const auto used = asInt(json::field(*window, "used_tokens").value);
  if (!used) return std::nullopt;

  AgentUsageSnapshot snapshot;
  snapshot.threadId = std::string(thread);
  snapshot.usedTokens = *used;
  snapshot.totalTokens = asInt(json::field(*window, "total_tokens").value);
  if (const Json* mode = json::field(*window, "compaction_mode").value; mode && mode->is_string()) {
    snapshot.compactionMode = chatCleanText(mode->get<std::string>());
  }
  snapshot.compactionThreshold = asInt(json::field(*window, "compaction_threshold").value);
  snapshot.usageValues = readUsageValues(json::field(payload, "usage").value);
  return snapshot;
}

// Keeps the current snapshot only when it has a positive count and the next has neither tokens nor
// usage values. With 1200 stored, a bare 0 is turned away, while 0 with usage values replaces it.
bool shouldReplaceAgentUsageSnapshot(const std::optional<AgentUsageSnapshot>& current, const AgentUsageSnapshot& next) {
  return !current || current->usedTokens <= 0 || next.usedTokens != 0 || !next.usageValues.empty();
}

}  // namespace tandrel::chat
