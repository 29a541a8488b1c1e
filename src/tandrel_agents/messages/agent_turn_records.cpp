/*
 * Converts the settings carried by a thread or turn start between JSON and structs. The toolkit
 * map is handled by two free functions that pass each entry through TurnToolkitConfig; the other
 * records convert themselves key by key.
 */
#include "tandrel_agents/messages/agent_turn_records.h"

#include "tandrel_agents/messages/agent_field_readers.h"

#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace lenient::agent;

ToolChoice ToolChoice::fromJson(const Json& json) {
  // Braced initialisers run left to right, so with both names missing the error is about
  // toolkit_name.
  return {json::reqString(json, "toolkit_name"), json::reqString(json, "tool_name")};
}

Json ToolChoice::toJson() const {
  return RecordWriter().always("toolkit_name", toolkitName).always("tool_name", toolName).take();
}

TurnToolkitConfig TurnToolkitConfig::fromJson(const Json& json) {
  return {dynamicMapOrNull(lookup(json, "client_options"))};
}

Json TurnToolkitConfig::toJson() const { return RecordWriter().whenSet("client_options", clientOptions).take(); }

TurnToolkits turnToolkitsFromJson(const Json& json) {
  TurnToolkits out;
  for (const auto& [name, value] : json.items()) {
    out.emplace_back(name, TurnToolkitConfig::fromJson(castObject(value)));
  }
  return out;
}

Json turnToolkitsToJson(const TurnToolkits& toolkits) {
  Json j = Json::object();
  // TurnToolkits is a plain list and may repeat a name. The later entry then wins: a, b, a writes
  // two keys, with the last a's options.
  for (const auto& [name, config] : toolkits) j[name] = config.toJson();
  return j;
}

ClientToolkitDescription ClientToolkitDescription::fromJson(const Json& json) {
  ClientToolkitDescription d;
  d.name = requiredString(json, "name");
  d.title = optionalString(lookup(json, "title"));
  d.description = optionalString(lookup(json, "description"));
  d.inputSchema = requiredMap(json, "input_schema");
  return d;
}

Json ClientToolkitDescription::toJson() const {
  return RecordWriter()
      .always("name", name)
      .whenSet("title", title)
      .whenSet("description", description)
      .always("input_schema", inputSchema)
      .take();
}

TurnMcpConfig TurnMcpConfig::fromJson(const Json& json) {
  TurnMcpConfig c;
  // An absent list leaves servers empty and toJson writes that as [], so absent and empty input
  // look the same afterwards.
  if (auto servers = mapListOrNull(lookup(json, "servers"))) {
    c.servers.assign(servers->begin(), servers->end());
  }
  return c;
}

Json TurnMcpConfig::toJson() const { return RecordWriter().always("servers", servers).take(); }

}  // namespace tandrel
