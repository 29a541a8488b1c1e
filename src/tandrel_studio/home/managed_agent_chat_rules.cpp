/*
 * Turns data coming from an agent, a thread or a model controller into the decisions and display
 * values of the managed agent chat, without keeping any state between calls. Refusals come back as
 * values: an OAuth request yields either settings or the text of the refusal, and the schema
 * checks yield the first error found, or nullopt when the schema passes. Schema text is parsed,
 * checked at its root and then walked recursively, the path of the current node growing on the way
 * down so that an error names its place. Debug rows go through a list of distinct types, which
 * decides whether a chosen filter survives, and then through that filter into table cells. The
 * select functions read the model controller and give a snapshot of what each select shows.
 */
#include "tandrel_studio/home/managed_agent_chat_rules.h"

#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "core/errors.h"

#include <algorithm>
#include <set>

namespace tandrel::studio {
namespace {

std::string agentRulesTrimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// A missing key and a value of another type both give nullopt, so callers handle them alike. An
// empty string is still returned as text.
std::optional<std::string> agentRulesText(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const std::set<std::string>& agentRulesSchemaTypes() {
  static const std::set<std::string> types = {"object", "array", "string", "number", "integer", "boolean", "null"};
  return types;
}

// A type list counts as soon as it names "object", so a nullable object such as ["object", "null"]
// has to meet the object rules too.
bool agentRulesTypeIsObject(const Json* type) {
  if (!type) return false;
  if (type->is_string()) return type->get<std::string>() == "object";
  if (!type->is_array()) return false;
  return std::any_of(type->begin(), type->end(),
                     [](const Json& name) { return name.is_string() && name.get<std::string>() == "object"; });
}

// The pointer refers into the node and must not outlive it. A member that is present but JSON null
// gives a non-null pointer, which lets callers tell it from an absent one.
const Json* agentRulesMember(const Json& node, const char* key) {
  const auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

QString agentRulesQ(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

// The first of email, name and full_name that is not blank wins, trimmed. Only when all three fail
// are the first and last name joined. With a blank email and the name " A " the result is "A".
// Nothing usable gives nullopt, never an empty string.
std::optional<std::string> managedAgentParticipantName(const std::optional<Json>& profile) {
  if (!profile || !profile->is_object()) return std::nullopt;
  for (const char* key : {"email", "name", "full_name"}) {
    if (const auto value = agentRulesText(*profile, key)) {
      const std::string trimmed = agentRulesTrimmed(*value);
      if (!trimmed.empty()) return trimmed;
    }
  }
  std::string joined;
  for (const char* key : {"first_name", "last_name"}) {
    const auto value = agentRulesText(*profile, key);
    if (!value) continue;
    const std::string trimmed = agentRulesTrimmed(*value);
    if (trimmed.empty()) continue;
    // The space is added only after an earlier part, so a last name on its own does not start with
    // one.
    if (!joined.empty()) joined += ' ';
    joined += trimmed;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

// Row order counts: the same rows in another order generally give another text. No rows give an
// empty string.
std::string managedAgentDebugRowsSignature(const std::vector<chat::DatasetChatDebugRowPtr>& rows) {
  std::string signature;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) signature += '\n';
    signature += rows[i]->signature();
  }
  return signature;
}

std::variant<ManagedAgentOAuthSettings, std::string> readManagedAgentOAuthSettings(const Json& oauth,
                                                                                   const QUrl& configuredCallback) {
  if (!oauth.is_object()) return std::string(kManagedAgentOAuthMissingConfiguration);
  const auto clientId = agentRulesText(oauth, "client_id");
  const auto authorization = agentRulesText(oauth, "authorization_endpoint");
  const auto token = agentRulesText(oauth, "token_endpoint");
  if (!clientId || !authorization || !token) return std::string(kManagedAgentOAuthMissingConfiguration);
  // The callback in the settings is the configured one from the start. The request's own
  // redirect_uri is only compared below and is never copied in.
  ManagedAgentOAuthSettings settings{*clientId, *authorization, *token, configuredCallback, {}};
  // The agent may name the callback, but not another place: the code it
  // would receive is the user's.
  if (const Json* redirect = agentRulesMember(oauth, "redirect_uri"); redirect && !redirect->is_null()) {
    // JSON null was treated as absent above, but any other value that is not a string is refused
    // rather than ignored.
    if (!redirect->is_string()) return std::string(kManagedAgentOAuthRedirectRefused);
    // Strict parsing keeps Qt from repairing a malformed address into one that might then match
    // the callback.
    const QUrl asked(QString::fromStdString(redirect->get<std::string>()), QUrl::StrictMode);
    // Both sides are normalised alike, so a trailing slash or dot segments make no difference:
    // "/a/../oauth2/callback/" matches "/oauth2/callback". Another scheme, host, port or query
    // still differs and is refused.
    if (!asked.isValid() || asked.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash) !=
                                configuredCallback.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash)) {
      return std::string(kManagedAgentOAuthRedirectRefused);
    }
  }
  // Scopes are optional. A value that is not an array leaves the list empty, and entries that are
  // not strings are dropped without failing the request.
  if (const Json* scopes = agentRulesMember(oauth, "scopes"); scopes && scopes->is_array()) {
    for (const Json& scope : *scopes) {
      if (scope.is_string()) settings.scopes.push_back(scope.get<std::string>());
    }
  }
  return settings;
}

Json managedAgentOAuthStateMembers(const std::string& projectId, const std::string& agentName,
                                   const std::string& requestId) {
  Json members = Json::object();
  members["project_id"] = projectId;
  members["agent_name"] = agentName;
  members["request_id"] = requestId;
  return members;
}

// This text has to pass validateClientToolkitSchemaText itself. A property added here must
// therefore also be added to required, or the exact match between the two fails.
std::string defaultClientToolkitSchemaText() {
  Json prompt = Json::object();
  prompt["type"] = "string";
  prompt["description"] = "Prompt or question for the user.";
  Json properties = Json::object();
  properties["prompt"] = prompt;
  Json schema = Json::object();
  schema["type"] = "object";
  schema["additionalProperties"] = false;
  schema["required"] = Json::array({"prompt"});
  schema["properties"] = properties;
  return schema.dump(2);
}

std::optional<std::string> validateClientToolkitSchemaText(const std::string& text) {
  const Json schema = json::parse(text);
  if (!schema.is_object()) return std::string("Schema must be a JSON object.");
  // The root is held to a tighter rule than nested schemas: its type must be the plain string
  // "object", so ["object", "null"] is refused here although it is accepted further down.
  const Json* type = agentRulesMember(schema, "type");
  if (!type || !type->is_string() || type->get<std::string>() != "object") {
    return std::string("Root schema type must be object.");
  }
  return validateStrictJsonSchema(schema, "$");
}

std::optional<std::string> validateStrictJsonSchemaType(const Json* type, const std::string& path) {
  // A schema may leave its type out, as one made only of anyOf does.
  if (!type) return std::nullopt;
  const auto check = [&](const std::string& name) -> std::optional<std::string> {
    if (agentRulesSchemaTypes().contains(name)) return std::nullopt;
    return "Invalid JSON schema type '" + name + "' at " + path + ".";
  };
  if (type->is_string()) return check(type->get<std::string>());
  if (type->is_array() && std::all_of(type->begin(), type->end(), [](const Json& e) { return e.is_string(); })) {
    for (const Json& name : *type) {
      // The first unknown name ends the check: ["string", "text"] at "$.properties.prompt.type"
      // reports 'text' with that path.
      if (auto error = check(name.get<std::string>())) return error;
    }
    return std::nullopt;
  }
  return "JSON schema type must be a string or string array at " + path + ".";
}

// Checks run depth first and stop at the first error. A node's own type and object rules come
// before its children, so a fault in a parent is reported ahead of one inside it.
std::optional<std::string> validateStrictJsonSchema(const Json& node, const std::string& path) {
  if (!node.is_object()) return "Expected schema object at " + path + ".";
  const Json* type = agentRulesMember(node, "type");
  if (auto error = validateStrictJsonSchemaType(type, path + ".type")) return error;
  if (agentRulesTypeIsObject(type)) {
    const Json* additional = agentRulesMember(node, "additionalProperties");
    // The boolean test must come before get<bool>, which throws on a value of another type. An
    // absent member and true are both refused below, while a schema object is accepted and checked
    // in its turn.
    const bool additionalFalse = additional && additional->is_boolean() && !additional->get<bool>();
    if (!additional || (!additional->is_object() && !additionalFalse)) {
      return "Object schemas must set additionalProperties to false at " + path + ".";
    }
    if (additional->is_object()) {
      if (auto error = validateStrictJsonSchema(*additional, path + ".additionalProperties")) return error;
    }
    const Json* properties = agentRulesMember(node, "properties");
    if (properties && !properties->is_object()) {
      return "Object schema properties must be an object at " + path + ".properties.";
    }
    const Json* required = agentRulesMember(node, "required");
    // The list is needed even when there are no properties; an empty array then satisfies the
    // rule.
    if (!required) return "Object schemas must list every property in required at " + path + ".required.";
    if (!required->is_array() ||
        !std::all_of(required->begin(), required->end(), [](const Json& e) { return e.is_string(); })) {
      return "Object schema required must be a string array at " + path + ".required.";
    }
    std::set<std::string> names;
    // Three tests together prove that required and properties hold the same names. With properties
    // a and b, ["a", "a"] fails as a duplicate, ["a", "c"] fails because c is unknown, and ["a"]
    // fails on the count, 1 against 2.
    bool exact = true;
    for (const Json& name : *required) {
      const std::string text = name.get<std::string>();
      if (!names.insert(text).second) exact = false;
      if (!properties || !properties->contains(text)) exact = false;
    }
    if (names.size() != (properties ? properties->size() : 0)) exact = false;
    if (!exact) return "Strict object schemas must require exactly every property at " + path + ".required.";
    if (properties) {
      for (const auto& [name, schema] : properties->items()) {
        if (auto error = validateStrictJsonSchema(schema, path + ".properties." + name)) return error;
      }
    }
  }
  // Items are checked whatever the node's type is. They must be a single schema object, so a list
  // of schemas or a boolean is refused by the recursive call.
  if (const Json* items = agentRulesMember(node, "items")) {
    if (auto error = validateStrictJsonSchema(*items, path + ".items")) return error;
  }
  // Every alternative must pass by itself, with its index in the path, as in "$.anyOf.1".
  for (const char* key : {"anyOf", "allOf"}) {
    const Json* list = agentRulesMember(node, key);
    if (!list) continue;
    if (!list->is_array()) return std::string(key) + " must be an array at " + path + "." + key + ".";
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (auto error = validateStrictJsonSchema((*list)[i], path + "." + key + "." + std::to_string(i))) return error;
    }
  }
  return std::nullopt;
}

// Only a leading prefix is cut: "tandrel.a.b" becomes "a.b", and other types stay whole.
QString managedAgentShortTypeLabel(const QString& type) {
  static const QString prefix = QStringLiteral("tandrel.");
  return type.startsWith(prefix) ? type.mid(prefix.size()) : type;
}

Json managedAgentDebugJsonValue(const ArrowValue& value) { return chat::debugJsonValue(value); }

std::string managedAgentCompactJson(const ArrowValue& value) {
  try {
    return managedAgentDebugJsonValue(value).dump();
  } catch (const std::exception&) {
    // Text that is not UTF-8: shown with replacement characters.
    return managedAgentDebugJsonValue(value).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

// Types are listed once each in order of first appearance; the set only answers whether one was
// seen. Rows with no type or a blank one add nothing.
std::vector<std::string> managedAgentDebugTypes(const std::vector<chat::DatasetChatDebugRowPtr>& rows) {
  std::vector<std::string> types;
  std::set<std::string> seen;
  for (const auto& row : rows) {
    if (!row->type) continue;
    const std::string type = agentRulesTrimmed(*row->type);
    if (type.empty() || !seen.insert(type).second) continue;
    types.push_back(type);
  }
  return types;
}

// A filter lasts only within one thread and while its type still occurs there. Otherwise nullopt
// shows all rows again, instead of a table emptied by a type that is gone.
std::optional<std::string> managedAgentKeptDebugFilter(const std::optional<std::string>& filter,
                                                       const std::string& previousPath, const std::string& path,
                                                       const std::vector<std::string>& types) {
  if (previousPath != path) return std::nullopt;
  if (filter && std::find(types.begin(), types.end(), *filter) == types.end()) return std::nullopt;
  return filter;
}

QStringList managedAgentDebugTableRow(const chat::DatasetChatDebugRow& row) {
  // The cell order is fixed, and absent values become empty cells, so each row has six.
  return {QString::number(row.sequence),
          row.timestamp ? QString::fromStdString(row.timestamp->toIso8601()) : QString(),
          agentRulesQ(row.itemId),
          agentRulesQ(row.turnId),
          agentRulesQ(row.type),
          QString::fromStdString(managedAgentCompactJson(row.data))};
}

bool managedAgentDebugRowShown(const chat::DatasetChatDebugRow& row, const std::optional<std::string>& filter) {
  if (!filter) return true;
  const std::string wanted = agentRulesTrimmed(*filter);
  // A blank filter shows everything. Under a real filter a row without a type is hidden, because
  // an empty optional never equals a string.
  return wanted.empty() || row.type == wanted;
}

QList<QStringList> managedAgentDebugTableRows(const std::vector<chat::DatasetChatDebugRowPtr>& rows,
                                              const std::optional<std::string>& filter) {
  QList<QStringList> out;
  for (const auto& row : rows) {
    if (managedAgentDebugRowShown(*row, filter)) out.push_back(managedAgentDebugTableRow(*row));
  }
  return out;
}

ManagedAgentSelectContent managedAgentModelSelect(const chat::DatasetChatModelController& models) {
  ManagedAgentSelectContent content;
  const auto& selected = models.selectedOption();
  if (models.options().empty() || !selected) return content;
  content.shown = true;
  content.key = QString::fromStdString(selected->key());
  content.value = content.key;
  content.closedText = QString::fromStdString(selected->model);
  for (const auto& option : models.options()) {
    content.options.push_back({QString::fromStdString(option.key()), QString::fromStdString(option.label())});
    // The listed option's model name replaces the one from the selected option when their keys
    // match. If the selection is not in the list, its own model name stays as the closed text.
    if (option.key() == selected->key()) content.closedText = QString::fromStdString(option.model);
  }
  return content;
}

ManagedAgentSelectContent managedAgentOutputSelect(const chat::DatasetChatModelController& models) {
  ManagedAgentSelectContent content;
  const auto& selected = models.selectedOption();
  const auto modalities = models.outputModalities();
  // With fewer than two modalities there is nothing to choose, so the content is returned without
  // being marked as shown. This also guarantees that front() below has an element.
  if (!selected || modalities.size() < 2) return content;
  const bool listed = std::find(modalities.begin(), modalities.end(), models.outputModality()) != modalities.end();
  const std::string value = listed ? models.outputModality() : modalities.front();
  std::string joined;
  for (const auto& modality : modalities) {
    if (!joined.empty()) joined += ',';
    joined += modality;
    content.options.push_back({QString::fromStdString(modality), QString::fromStdString(modality)});
  }
  content.shown = true;
  // The key holds the option, the value and the whole list, so a change in any of them changes it.
  // Option "k" with text chosen from text and audio gives "k:text:text,audio".
  content.key = QString::fromStdString(selected->key() + ":" + value + ":" + joined);
  content.value = QString::fromStdString(value);
  content.closedText = content.value;
  return content;
}

ManagedAgentSelectContent managedAgentVoiceSelect(const chat::DatasetChatModelController& models) {
  ManagedAgentSelectContent content;
  const auto voices = models.availableVoices();
  // Unlike the output select, a single voice is enough for this one to show.
  if (voices.empty()) return content;
  const auto active = models.activeVoice();
  const bool listed = active && std::find(voices.begin(), voices.end(), *active) != voices.end();
  // An active voice that is unset or not offered falls back to the first available one, so the
  // value is always among the options.
  const std::string value = listed ? *active : voices.front();
  std::string joined;
  for (const auto& voice : voices) {
    if (!joined.empty()) joined += ',';
    joined += voice;
    content.options.push_back({QString::fromStdString(voice), QString::fromStdString(voice)});
  }
  content.shown = true;
  content.key = QString::fromStdString("voice:" + value + ":" + joined);
  content.value = QString::fromStdString(value);
  content.closedText = content.value;
  return content;
}

bool managedAgentSelectsInert(const chat::DatasetChatModelController& models) {
  return models.locked() || models.changing();
}

QString managedAgentToolkitDisplayText(const Toolkit& toolkit) {
  std::string text = toolkit.title();
  // The first tool stands in when the toolkit has no title: its title, then its name, and finally
  // the toolkit's name. This test looks for empty text, not blank text, so a title of spaces skips
  // the tool and ends at the toolkit's name below.
  if (text.empty() && !toolkit.tools().empty()) {
    text = toolkit.tools().front()->title();
    if (text.empty()) text = toolkit.tools().front()->name();
  }
  if (text.empty()) text = toolkit.name();
  const QString trimmed = QString::fromStdString(text).trimmed();
  return trimmed.isEmpty() ? QString::fromStdString(toolkit.name()) : trimmed;
}

}  // namespace tandrel::studio
