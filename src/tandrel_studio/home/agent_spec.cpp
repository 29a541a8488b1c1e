/*
 * Converts an agent's configuration between editable YAML text and JSON, and checks the parts the
 * program relies on. Parsing goes from text to YAML nodes, then a key check, then JSON that must
 * be an object; both directions pass through jsonWithoutNulls(). Input that breaks a rule ends in
 * an exception, whereas the model summary skips what it cannot read.
 */
#include "tandrel_studio/home/agent_spec.h"

#include "core/errors.h"
#include "session/utils/service_name.h"
#include "tandrel/account/account_json.h"
#include "yaml/load_yaml.h"
#include "yaml/yaml_json.h"
#include "yaml/yaml_writer.h"

#include <unordered_set>
#include <vector>

namespace tandrel::studio {
namespace {

// Fails at the first mapping key that is not a text. Aliases are walked
// once, so a cycle ends here too (the conversion reports it).
void requireTextKeys(const YamlNode& root) {
  // The explicit stack keeps deep nesting off the call stack, and the node indexes in seen mark
  // what was already visited.
  std::unordered_set<std::uint32_t> seen;
  std::vector<const YamlNode*> pending{&root};
  while (!pending.empty()) {
    const YamlNode* node = pending.back();
    pending.pop_back();
    if (!seen.insert(node->index()).second) continue;
    if (const YamlList* list = node->asList()) {
      for (const YamlNode* item : list->nodes()) pending.push_back(item);
    } else if (const YamlMap* map = node->asMap()) {
      for (const auto& entry : map->nodes()) {
        const YamlScalar* key = entry.key->asScalar();
        // A key such as 1 or true is a scalar but not a text and is refused; the quoted "1"
        // passes.
        if (!key || !std::holds_alternative<std::string_view>(key->value())) {
          throw YamlException("Mapping keys must be texts.", entry.key->span());
        }
        pending.push_back(entry.value);
      }
    }
  }
}

}  // namespace

Json defaultAgentConfiguration() {
  Json configuration = Json::object();
  configuration["version"] = "v1";
  configuration["kind"] = "ManagedAgent";
  configuration["metadata"] = {{"name", "agent"}, {"annotations", Json::object()}};
  configuration["allowed_models"] = Json::array({{{"provider", "openai"}, {"model", "gpt-5.5"}}});
  configuration["instructions"] = nullptr;
  configuration["toolkits"] = nullptr;
  configuration["output_modalities"] = nullptr;
  return configuration;
}

// Joins provider and model with a colon and the models with commas. An "openai" / "gpt-5.5" entry
// followed by one with just the model "x" gives "openai:gpt-5.5, x". Entries without either text
// leave no gap.
QString modelSummary(const ManagedAgent& agent) {
  const auto models = agent.configuration.find("allowed_models");
  if (models == agent.configuration.end() || !models->is_array()) return {};
  QStringList parts;
  for (const Json& model : *models) {
    if (!model.is_object()) continue;
    QStringList texts;
    for (const char* key : {"provider", "model"}) {
      const auto it = model.find(key);
      if (it != model.end() && it->is_string()) texts << QString::fromStdString(it->get<std::string>());
    }
    const QString part = texts.join(':');
    if (!part.isEmpty()) parts << part;
  }
  return parts.join(QStringLiteral(", "));
}

QString managedAgentYaml(const Json& configuration) {
  return QString::fromStdString(dumpYaml(account::jsonWithoutNulls(configuration)));
}

Json parseManagedAgentYaml(const QString& text) {
  const std::string source = text.toStdString();
  const YamlDocument document = loadYamlDocument(source);
  // Done on the nodes, before the conversion to JSON, because they still have the span that lets
  // the error point at the key.
  requireTextKeys(document.contentsNode());
  const Json value = yaml::toJson(document);
  if (!value.is_object()) throw PlainException(kManagedAgentSpecNotAnObject);
  return account::jsonWithoutNulls(value);
}

std::string managedAgentName(const Json& configuration) {
  const auto metadata = configuration.find("metadata");
  if (metadata == configuration.end() || !metadata->is_object()) throw PlainException(kManagedAgentMetadataRequired);
  const auto name = metadata->find("name");
  if (name != metadata->end() && name->is_string()) {
    const QString text = QString::fromStdString(name->get<std::string>());
    // The length limit applies on top of the service name rule, and the name is returned
    // unchanged.
    if (isValidServiceName(text) && text.size() <= kManagedAgentNameMaxLength) return name->get<std::string>();
  }
  throw PlainException(kManagedAgentNameRule);
}

}  // namespace tandrel::studio
