#pragma once

// The schema of a synchronized document: which element types (tag names)
// exist, which attributes each may carry (value properties of a simple JSON
// type, optionally limited to an enumeration) and, at most one per type,
// which tag names its children may have (the child property).
//
// Its JSON form is a JSON Schema document describing the JSON form of the
// document's root element, with "$root_tag_ref" naming the root's type:
//
//   {"$root_tag_ref": "#/$defs/<root>", "$defs": {<tag>: <type>, ...},
//    ...the entries of the root type's own JSON}
//
// An element type writes {"type": "object", "additionalProperties": false,
// "description", "required": [tag], "properties": {tag: {"type": "object",
// "additionalProperties": false, "required": [every property],
// "properties": {...}}}}. Writing a schema and reading it back keeps the root,
// the types and their order, property order, value types, required flags,
// enumerations, descriptions, allowed child tags and the ordered flag.
//
// Invalid schemas fail with VornSchemaValidationException; JSON of the wrong
// kind (a "$defs" that is not a map, a "$ref" that is not text) with
// TypeError. Schemas are immutable values; copies share their types.

#include "core/errors.h"
#include "core/json.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

class VornSchemaValidationException final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "VornSchemaValidationException"; }
};

// The value types of attributes, in this order.
enum class SimpleValue { number, string, nullValue, boolean };

// The JSON type name: "number", "string", "null", "boolean".
[[nodiscard]] std::string_view simpleValueJsonName(SimpleValue value);
// The first value whose JSON type name is `name`; none otherwise.
[[nodiscard]] std::optional<SimpleValue> simpleValueFromString(std::string_view name);
// "SimpleValue." followed by the value's name ("SimpleValue.nullValue").
[[nodiscard]] std::string toString(SimpleValue value);

class VornSchema;

class ElementProperty {
public:
  virtual ~ElementProperty() = default;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::optional<std::string>& description() const { return description_; }

  // A map with one entry: the name mapped to the property's JSON Schema.
  [[nodiscard]] Json toJson() const;
  // The property's own JSON Schema (the value of that entry).
  [[nodiscard]] virtual Json schemaJson() const = 0;
  // Checks the property against the whole schema.
  virtual void validate(const VornSchema& schema) const = 0;

protected:
  ElementProperty(std::string name, std::optional<std::string> description)
      : name_(std::move(name)), description_(std::move(description)) {}

private:
  std::string name_;
  std::optional<std::string> description_;
};

using ElementPropertyPtr = std::shared_ptr<const ElementProperty>;

// An attribute: a simple value, optionally one of an enumeration. Not
// required when its JSON "type" was a list ([type, "null"]).
class ValueProperty final : public ElementProperty {
public:
  ValueProperty(std::string name, SimpleValue type, std::optional<std::string> description = std::nullopt,
                std::optional<Json> enumeration = std::nullopt, bool required = true);

  [[nodiscard]] SimpleValue type() const { return type_; }
  // The allowed values (a JSON list), or none.
  [[nodiscard]] const std::optional<Json>& enumeration() const { return enumeration_; }
  [[nodiscard]] bool required() const { return required_; }

  [[nodiscard]] Json schemaJson() const override;
  void validate(const VornSchema&) const override {}

private:
  SimpleValue type_;
  std::optional<Json> enumeration_;
  bool required_;
};

// The children of an element: the tag names they may have. Ordered
// properties are written as "prefixItems", the others as "items"."anyOf".
class ChildProperty final : public ElementProperty {
public:
  ChildProperty(std::string name, std::vector<std::string> childTagNames,
                std::optional<std::string> description = std::nullopt, bool ordered = false);

  [[nodiscard]] const std::vector<std::string>& childTagNames() const { return childTagNames_; }
  [[nodiscard]] bool ordered() const { return ordered_; }
  [[nodiscard]] bool isTagAllowed(std::string_view tagName) const;

  [[nodiscard]] Json schemaJson() const override;
  // Every allowed tag must be defined in the schema.
  void validate(const VornSchema& schema) const override;

private:
  std::vector<std::string> childTagNames_;
  bool ordered_;
};

class ElementType final {
public:
  // Fails with "Only one child property is allowed" or "Duplicate property "
  // and the name.
  ElementType(std::string tagName, std::vector<ElementPropertyPtr> properties,
              std::optional<std::string> description = std::nullopt);

  [[nodiscard]] static ElementType fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;

  [[nodiscard]] const std::string& tagName() const { return tagName_; }
  [[nodiscard]] const std::optional<std::string>& description() const { return description_; }
  [[nodiscard]] const std::vector<ElementPropertyPtr>& properties() const { return properties_; }
  // The property of that name; an unknown name raises the plain Error
  // "Property is not in schema: " followed by the name.
  [[nodiscard]] const ElementProperty& property(std::string_view name) const;
  [[nodiscard]] bool hasProperty(std::string_view name) const;
  [[nodiscard]] const std::optional<std::string>& childPropertyName() const { return childPropertyName_; }
  // The child property, or null when the type has none.
  [[nodiscard]] const ChildProperty* childProperty() const { return childProperty_; }

private:
  std::string tagName_;
  std::optional<std::string> description_;
  std::vector<ElementPropertyPtr> properties_;
  std::map<std::string, const ElementProperty*, std::less<>> propertyTable_;
  std::optional<std::string> childPropertyName_;
  const ChildProperty* childProperty_ = nullptr;
};

using ElementTypePtr = std::shared_ptr<const ElementType>;

class VornSchema final {
public:
  // Fails with "<tag> was found more than once in tags", "<root> was not
  // found in tags", or the failure of a property's validation.
  VornSchema(std::vector<ElementType> elements, std::string rootTagName);

  [[nodiscard]] static VornSchema fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;

  [[nodiscard]] const std::string& rootTagName() const { return rootTagName_; }
  [[nodiscard]] const std::vector<ElementTypePtr>& elements() const { return elements_; }
  [[nodiscard]] const ElementType& root() const { return *rootType_; }
  [[nodiscard]] const ElementTypePtr& rootPtr() const { return rootType_; }
  // The type of that tag name; an unknown tag fails with the plain Error
  // "Tag is not in schema: " followed by the name.
  [[nodiscard]] const ElementType& element(std::string_view tagName) const { return *elementPtr(tagName); }
  [[nodiscard]] const ElementTypePtr& elementPtr(std::string_view tagName) const;
  [[nodiscard]] bool hasElement(std::string_view tagName) const;
  // Runs every property's validation (the constructor does).
  void validate() const;

private:
  std::string rootTagName_;
  std::vector<ElementTypePtr> elements_;
  std::map<std::string, ElementTypePtr, std::less<>> table_;
  ElementTypePtr rootType_;
};

}  // namespace tandrel
