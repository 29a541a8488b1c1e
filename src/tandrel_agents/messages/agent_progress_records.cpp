/*
 * Turns two progress records into structs and back. Each fromJson pulls its keys through the
 * shared field readers and the matching toJson repeats the same key texts, so a key renamed on one
 * side must be renamed on the other.
 */
#include "tandrel_agents/messages/agent_progress_records.h"

#include "tandrel_agents/messages/agent_field_readers.h"

#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace lenient::agent;

AgentToolCallLogLine AgentToolCallLogLine::fromJson(const Json& json) {
  AgentToolCallLogLine line;
  line.source = requiredString(json, "source");
  line.text = requiredString(json, "text");
  return line;
}

Json AgentToolCallLogLine::toJson() const {
  return RecordWriter().always("source", source).always("text", text).take();
}

AgentContextWindowUsage AgentContextWindowUsage::fromJson(const Json& json) {
  AgentContextWindowUsage u;
  // With no count sent this becomes 0 while the other fields stay unset: {"total_tokens": 8000}
  // reads as 0 used of 8000.
  u.usedTokens = intOrNull(lookup(json, "used_tokens")).value_or(0);
  u.totalTokens = intOrNull(lookup(json, "total_tokens"));
  u.compactionMode = optionalString(lookup(json, "compaction_mode"));
  u.compactionThreshold = intOrNull(lookup(json, "compaction_threshold"));
  return u;
}

Json AgentContextWindowUsage::toJson() const {
  return RecordWriter()
      .always("used_tokens", usedTokens)
      .whenSet("total_tokens", totalTokens)
      .whenSet("compaction_mode", compactionMode)
      .whenSet("compaction_threshold", compactionThreshold)
      .take();
}

}  // namespace tandrel
