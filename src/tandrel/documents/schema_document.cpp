/*
 * Walks a parsed element tree from its root down and builds the matching VornSchema: each child of
 * the root becomes an ElementType, and its children become that type's properties. The helpers
 * keep no state and hand their results upwards by value. A required piece that is missing or of
 * the wrong kind throws, so a caller gets a whole schema or an exception, not a partial one.
 */
#include "tandrel/documents/schema_document.h"

namespace tandrel {
namespace {

// The pointer refers into the element's own JSON value, so it must not outlive the element. An
// attribute that is present but not a string reads as absent, so a numeric "name" fails just like
// a missing one.
const std::string* textAttribute(const VornElement& element, std::string_view name) {
  const Json* value = element.getAttribute(name);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// An empty string still counts as present; only an absent or non-string attribute gives nullopt.
std::optional<std::string> optionalText(const VornElement& element, std::string_view name) {
  const std::string* text = textAttribute(element, name);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::string requiredText(const VornElement& element, std::string_view name, const std::string& failure) {
  const std::string* text = textAttribute(element, name);
  if (!text) throw VornSchemaValidationException(failure);
  return *text;
}

// Skips children that are not elements, such as text, and keeps document order. The pointers are
// borrowed from the element.
std::vector<const VornElement*> childElements(const VornElement& element) {
  std::vector<const VornElement*> out;
  for (const auto& child : element.children()) {
    if (const auto* asElement = child->asElement()) out.push_back(asElement);
  }
  return out;
}

ElementPropertyPtr valueProperty(const VornElement& property, const std::string& typeTag, std::string name,
                                 std::optional<std::string> description) {
  const std::string* type = textAttribute(property, "type");
  std::optional<SimpleValue> value;
  if (type && *type == "number") value = SimpleValue::number;
  if (type && *type == "string") value = SimpleValue::string;
  if (type && *type == "bool") value = SimpleValue::boolean;
  // Reached for a missing type as well as an unknown one. The match is exact: "bool" is accepted,
  // "boolean" is not.
  if (!value) {
    throw VornSchemaValidationException("Property " + property.tagName() + " of element " + typeTag +
                                        " has an invalid type. Must be string, number, or bool");
  }
  return std::make_shared<ValueProperty>(std::move(name), *value, std::move(description), std::nullopt, false);
}

ElementPropertyPtr childProperty(const VornElement& property, std::string name,
                                 std::optional<std::string> description) {
  std::vector<std::string> tags;
  // Each element child counts as a reference whatever its own tag; only its tag_name is read.
  for (const auto* reference : childElements(property)) {
    tags.push_back(requiredText(*reference, "tag_name", "An element reference is missing a tag_name"));
  }
  if (tags.empty()) throw VornSchemaValidationException("child_elements must contain at least one element_reference");
  return std::make_shared<ChildProperty>(std::move(name), std::move(tags), std::move(description));
}

ElementType elementType(const VornElement& element) {
  const std::string tag = requiredText(element, "tag_name", "An element is missing a tag_name");
  std::vector<ElementPropertyPtr> properties;
  for (const auto* property : childElements(element)) {
    // The name is checked before the tag, so an unknown tag without a name fails too.
    std::string name = requiredText(*property, "name", "An attribute is missing a name");
    auto description = optionalText(*property, "description");
    // A named child with any other tag adds no property and raises no error.
    if (property->tagName() == "attribute") {
      properties.push_back(valueProperty(*property, tag, std::move(name), std::move(description)));
    } else if (property->tagName() == "child_elements") {
      properties.push_back(childProperty(*property, std::move(name), std::move(description)));
    }
  }
  return ElementType(tag, std::move(properties), optionalText(element, "description"));
}

}  // namespace

VornSchema schemaFromSchemaElement(const VornElement& root) {
  if (root.tagName() != "schema") throw VornSchemaValidationException("Document must be a schema");
  const std::string rootTag = requiredText(root, "root_tag_name", "A schema is missing its root_tag_name");
  std::vector<ElementType> types;
  for (const auto* element : childElements(root)) types.push_back(elementType(*element));
  return VornSchema(std::move(types), rootTag);
}

VornSchema schemaFromVornSchemaDocument(VornDocument& document) { return schemaFromSchemaElement(*document.root()); }

}  // namespace tandrel
