/*
 * Reads and writes the connection details of a realtime thread and the entries of a thread
 * listing. Required keys go through requiredString; the others end up unset or empty when absent.
 */
#include "tandrel_agents/messages/agent_thread_records.h"

#include "tandrel_agents/messages/agent_field_readers.h"

#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace lenient::agent;

AgentRealtimeConnectionInfo AgentRealtimeConnectionInfo::fromJson(const Json& json) {
  AgentRealtimeConnectionInfo info;
  info.protocol = requiredString(json, "protocol");
  info.url = requiredString(json, "url");
  const Json headers = stringMap(lookup(json, "headers"));
  // Relies on stringMap returning string values, since get<std::string>() does no conversion and
  // throws on another type.
  for (const auto& [name, value] : headers.items()) info.headers.set(name, value.get<std::string>());
  info.webOnlyProtocol = optionalString(lookup(json, "web_only_protocol"));
  return info;
}

// Header values go out in full, so the result must be kept out of logs as well.
Json AgentRealtimeConnectionInfo::toJson() const {
  return RecordWriter()
      .always("protocol", protocol)
      .always("url", url)
      .always("headers", headers)
      .whenSet("web_only_protocol", webOnlyProtocol)
      .take();
}

AgentThreadListEntry AgentThreadListEntry::fromJson(const Json& json) {
  AgentThreadListEntry e;
  e.path = requiredString(json, "path");
  e.name = requiredString(json, "name");
  // An absent time is held as "" and toJson writes it as "", so a round trip adds the key.
  e.createdAt = optionalString(lookup(json, "created_at")).value_or("");
  e.modifiedAt = optionalString(lookup(json, "modified_at")).value_or("");
  return e;
}

Json AgentThreadListEntry::toJson() const {
  return RecordWriter()
      .always("path", path)
      .always("name", name)
      .always("created_at", createdAt)
      .always("modified_at", modifiedAt)
      .take();
}

}  // namespace tandrel
