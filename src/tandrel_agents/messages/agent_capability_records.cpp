/*
 * Converts the toolkit and model provider records to and from JSON. Reading looks up each key and
 * hands the found value, or null, to a field reader: a required string throws ArgumentError when
 * it is absent or of another type, while optional strings and flags fall back to absent or false.
 * Toolkits read their tools, and providers their models, through the nested record's own fromJson.
 * Each toJson uses the keys its fromJson looks up, so a key has to be renamed on both sides.
 */
#include "tandrel_agents/messages/agent_capability_records.h"

#include "tandrel_agents/messages/agent_field_readers.h"

#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace lenient::agent;

namespace {

// A value of another type, such as a plain string, counts as absent; what an object must contain
// is left to AgentAudioFormat::fromJson.
std::optional<AgentAudioFormat> audioFormatOrNull(const Json* v) {
  if (!v || !v->is_object()) return std::nullopt;
  return AgentAudioFormat::fromJson(*v);
}

}  // namespace

ToolkitToolCapabilities ToolkitToolCapabilities::fromJson(const Json& json) {
  // Filled by position in the header's member order. Title and description share a type, so
  // swapping them there would still compile and silently exchange their values.
  return {requiredString(json, "name"), optionalString(lookup(json, "title")),
          optionalString(lookup(json, "description"))};
}

Json ToolkitToolCapabilities::toJson() const {
  return RecordWriter().always("name", name).whenSet("title", title).whenSet("description", description).take();
}

ToolkitCapabilities ToolkitCapabilities::fromJson(const Json& json) {
  ToolkitCapabilities t;
  t.name = requiredString(json, "name");
  t.title = optionalString(lookup(json, "title"));
  t.description = optionalString(lookup(json, "description"));
  t.rules = stringList(lookup(json, "rules"));
  t.clientOptions = dynamicMapOrNull(lookup(json, "client_options"));
  t.hidden = flag(lookup(json, "hidden"));
  t.tools = objectList<ToolkitToolCapabilities>(lookup(json, "tools"), ToolkitToolCapabilities::fromJson);
  return t;
}

Json ToolkitCapabilities::toJson() const {
  return RecordWriter()
      .always("name", name)
      .whenSet("title", title)
      .whenSet("description", description)
      .always("rules", rules)
      .whenSet("client_options", clientOptions)
      .always("hidden", hidden)
      .always("tools", tools)
      .take();
}

AgentModelInfo AgentModelInfo::fromJson(const Json& json) {
  AgentModelInfo m;
  m.name = requiredString(json, "name");
  m.friendlyName = optionalString(lookup(json, "friendly_name"));
  m.description = optionalString(lookup(json, "description"));
  m.contextWindow = intOrNull(lookup(json, "context_window"));
  // One price that cannot be read as a double throws FormatError and so fails the whole model; an
  // integer price such as 3 is stored as 3.0.
  m.pricing = doubleMapOrNull(lookup(json, "pricing"));
  // The same default as the member's initialiser in the header, so the two have to change
  // together.
  m.modalities = stringList(lookup(json, "modalities"), {"text"});
  m.availableVoices = stringList(lookup(json, "available_voices"));
  m.defaultOutputVoice = optionalString(lookup(json, "default_output_voice"));
  m.inputFormat = audioFormatOrNull(lookup(json, "input_format"));
  m.outputFormat = audioFormatOrNull(lookup(json, "output_format"));
  m.turnDetection = optionalString(lookup(json, "turn_detection"));
  m.realtimeProtocols = stringList(lookup(json, "realtime_protocols"));
  m.supportsAttachments = flag(lookup(json, "supports_attachments"));
  m.accepts = stringList(lookup(json, "accepts"));
  m.active = flag(lookup(json, "active"));
  return m;
}

Json AgentModelInfo::toJson() const {
  // An empty modalities list has to be written too: if the key were left out, fromJson would read
  // the model back as a text model.
  return RecordWriter()
      .always("name", name)
      .whenSet("friendly_name", friendlyName)
      .whenSet("description", description)
      .whenSet("context_window", contextWindow)
      .whenSet("pricing", pricing)
      .always("modalities", modalities)
      .always("available_voices", availableVoices)
      .whenSet("default_output_voice", defaultOutputVoice)
      .whenSet("input_format", inputFormat)
      .whenSet("output_format", outputFormat)
      .whenSet("turn_detection", turnDetection)
      .always("realtime_protocols", realtimeProtocols)
      .always("supports_attachments", supportsAttachments)
      .always("accepts", accepts)
      .always("active", active)
      .take();
}

AgentProviderInfo AgentProviderInfo::fromJson(const Json& json) {
  AgentProviderInfo p;
  p.name = requiredString(json, "name");
  p.friendlyName = requiredString(json, "friendly_name");
  p.description = optionalString(lookup(json, "description"));
  p.backend = optionalString(lookup(json, "backend"));
  // Required, but not compared with the models list, so it may name a model that the list does not
  // contain.
  p.defaultModel = requiredString(json, "default_model");
  p.models = objectList<AgentModelInfo>(lookup(json, "models"), AgentModelInfo::fromJson);
  return p;
}

Json AgentProviderInfo::toJson() const {
  return RecordWriter()
      .always("name", name)
      .always("friendly_name", friendlyName)
      .whenSet("description", description)
      .whenSet("backend", backend)
      .always("default_model", defaultModel)
      .always("models", models)
      .take();
}

}  // namespace tandrel
