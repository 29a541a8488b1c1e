/*
 * Converts agent input parts between JSON and typed values. Reading picks the part type from
 * "type" and hands the same object to that type's reader; writing visits the held part, which
 * supplies its own "type".
 */
#include "tandrel/specs/agent_input_content.h"

#include "core/errors.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

AgentTextContent AgentTextContent::fromJson(const Json& object) {
  RecordReader r(object);
  return {.text = r.text("text")};
}

Json AgentTextContent::toJson() const {
  return RecordWriter().always("type", "text").always("text", text).take();
}

AgentFileContent AgentFileContent::fromJson(const Json& object) {
  RecordReader r(object);
  return {.url = r.text("url"), .name = r.optText("name")};
}

Json AgentFileContent::toJson() const {
  return RecordWriter().always("type", "file").always("url", url).whenSet("name", name).take();
}

AgentInputContent AgentInputContent::fromJson(const Json& object) {
  RecordReader r(object);
  const auto type = r.field("type");
  // The string check comes first because get_ref throws the JSON library's own error on other
  // types; a numeric "type" thus reaches the ArgumentError below.
  if (type.isPresent() && type.value->is_string()) {
    const auto& name = type.value->get_ref<const std::string&>();
    if (name == "text") return AgentTextContent::fromJson(object);
    if (name == "file") return AgentFileContent::fromJson(object);
  }
  throw ArgumentError("json[type]", "unsupported agent input content type",
                      type.isPresent() ? record::textForm(*type.value) : "null");
}

Json AgentInputContent::toJson() const {
  return std::visit([](const auto& part) { return part.toJson(); }, value_);
}

}  // namespace tandrel
