/*
 * Builds the JSON schemas that describe what each tool accepts. Small helpers compose them:
 * property makes a leaf, objectSchema a closed object, arrayOf a list, and itemSchema wraps a form
 * field in an object keyed by its kind. The ask_user schema nests all of these, while the other
 * tools need only a flat object of strings.
 */
#include "components/ui_toolkit/ui_toolkit_schemas.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::studio {
namespace {

using Property = std::pair<std::string, Json>;

Json property(const char* type, std::optional<std::string> description = std::nullopt) {
  Json schema = Json::object();
  schema["type"] = type;
  if (description) schema["description"] = *description;
  return schema;
}

// Assignments run in the order the keys are sent, so moving one changes what agents receive. Extra
// keys are forbidden, so each name in required must also appear in properties; otherwise no object
// could satisfy the schema.
Json objectSchema(const std::vector<std::string>& required, const std::vector<Property>& properties,
                  std::optional<std::string> description = std::nullopt) {
  Json schema = Json::object();
  schema["type"] = "object";
  schema["additionalProperties"] = false;
  schema["required"] = required;
  if (description) schema["description"] = *description;
  Json props = Json::object();
  // The properties come as a vector, so they are added in the order written at the call. If a name
  // is repeated, the later schema replaces the earlier one.
  for (const auto& [name, value] : properties) props[name] = value;
  schema["properties"] = std::move(props);
  return schema;
}

// Sets no minimum or maximum length, so an empty array passes.
Json arrayOf(Json items) {
  Json schema = Json::object();
  schema["type"] = "array";
  schema["items"] = std::move(items);
  return schema;
}

// One option looks like {"name": "Yes", "value": "y"}, and both keys are required.
Json optionsSchema() {
  return arrayOf(objectSchema({"name", "value"}, {{"name", property("string")}, {"value", property("string")}}));
}

// An item whose one required key is the field kind, holding the kind's object.
Json itemSchema(const char* kind, Json kindObject, std::optional<std::string> description = std::nullopt) {
  // One required key and no others means an item holds exactly one kind: {"input": {...}} can
  // match, but an object with both "input" and "select" fails every branch of the anyOf.
  return objectSchema({kind}, {{kind, std::move(kindObject)}}, std::move(description));
}

// These hints are shared by the ask_user and ask_user_for_file schemas, so a change of wording
// reaches both tools.
constexpr const char* kDialogTitleHint = "a very short description suitable for a dialog title";
constexpr const char* kPurposeHint =
    "helpful information that explains why this information is being collected and how it will be used";

}  // namespace

// The static is initialised on the first call, once even with several threads, and the reference
// stays valid until the program exits.
const Json& askUserSchema() {
  static const Json schema = [] {
    Json anyOf = Json::array();
    anyOf.push_back(itemSchema("input", objectSchema({"multiline", "name", "description", "default_value"},
                                                     {{"name", property("string")},
                                                      {"description", property("string")},
                                                      {"multiline", property("boolean")},
                                                      {"default_value", property("string")}})));
    // The one kind whose default_value is a boolean; the other three take a string.
    anyOf.push_back(itemSchema("checkbox", objectSchema({"name", "description", "default_value"},
                                                        {{"name", property("string")},
                                                         {"description", property("string")},
                                                         {"default_value", property("boolean")}})));
    // The description passed last lands on the wrapping object, beside its "radio_group" key, and
    // not on the inner object with the field's settings.
    anyOf.push_back(itemSchema("radio_group",
                               objectSchema({"name", "default_value", "description", "options"},
                                            {{"name", property("string")},
                                             {"description", property("string")},
                                             {"default_value", property("string")},
                                             {"options", optionsSchema()}}),
                               "allows the user to select a single option from a list of options. best for multiple "
                               "choice questions or surveys"));
    anyOf.push_back(itemSchema("select", objectSchema({"name", "options", "description", "default_value"},
                                                      {{"name", property("string")},
                                                       {"description", property("string")},
                                                       {"default_value", property("string")},
                                                       {"options", optionsSchema()}})));
    // The item schema consists of anyOf alone, with no type of its own; each branch already says
    // that it is an object.
    Json items = Json::object();
    items["anyOf"] = std::move(anyOf);
    return objectSchema({"subject", "form", "help"}, {{"subject", property("string", kDialogTitleHint)},
                                                      {"help", property("string", kPurposeHint)},
                                                      {"form", arrayOf(std::move(items))}});
  }();
  return schema;
}

const Json& askUserForFileSchema() {
  static const Json schema = objectSchema(
      {"title", "description"},
      {{"title", property("string", kDialogTitleHint)}, {"description", property("string", kPurposeHint)}});
  return schema;
}

// Built anew on each call and returned by value, as is pathSchema, so a caller may change its
// copy.
Json toastSchema() {
  return objectSchema({"title", "description"}, {{"title", property("string")}, {"description", property("string")}});
}

Json pathSchema() { return objectSchema({"path"}, {{"path", property("string")}}); }

}  // namespace tandrel::studio
