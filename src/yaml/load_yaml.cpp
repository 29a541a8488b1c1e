/*
 * Turns one text into a document, a value or JSON. The work is in loadYamlDocument, which runs a
 * loader of its own; the other functions only convert its result.
 */
#include "yaml/load_yaml.h"

#include "yaml/loader.h"
#include "yaml/yaml_json.h"

namespace tandrel {

YamlDocument loadYamlDocument(std::string_view text) {
  yaml::Loader loader(text);
  auto document = loader.load();
  if (!document) {
    const auto span = loader.span();
    const auto* empty = loader.arena()->makeScalar(span, nullptr);
    return YamlDocument(loader.arena(), empty, span);
  }
  // Loading again must reach the stream end, so broken text after the document also fails here.
  if (auto second = loader.load()) throw YamlException("Only expected one document.", second->span());
  return std::move(*document);
}

YamlValue loadYamlNode(std::string_view text) { return loadYamlDocument(text).contents(); }

YamlValue loadYaml(std::string_view text) { return loadYamlDocument(text).contents(); }

Json loadYamlAsJson(std::string_view text) { return yaml::toJson(loadYamlDocument(text)); }

}  // namespace tandrel
