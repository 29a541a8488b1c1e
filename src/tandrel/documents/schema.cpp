/*
 * Reads, checks and writes document schemas. Reading runs from VornSchema::fromJson through
 * ElementType::fromJson for each definition to propertyFromJson for each property. The
 * constructors then check what single entries cannot show: ElementType refuses a second child
 * property or a repeated name, and VornSchema refuses a repeated tag or an absent root before it
 * has the properties check their tags. Writing goes the other way through toJson and schemaJson,
 * in the shapes the readers accept.
 */
#include "tandrel/documents/schema.h"

#include <array>

namespace tandrel {

namespace {

constexpr std::string_view kDefsPrefix = "#/$defs/";

constexpr std::array<std::pair<SimpleValue, std::string_view>, 4> kSimpleValues{{
    {SimpleValue::number, "number"},
    {SimpleValue::string, "string"},
    {SimpleValue::nullValue, "null"},
    {SimpleValue::boolean, "boolean"},
}};

// Text without the prefix comes back unchanged, so "#/$defs/p" and "p" both name the tag p.
std::string withoutDefsPrefix(const std::string& ref) {
  if (ref.starts_with(kDefsPrefix)) return ref.substr(kDefsPrefix.size());
  return ref;
}

[[noreturn]] void notA(const char* expected, const Json& value, std::string_view what) {
  throw TypeError(std::string("type '") + json::typeName(value) + "' is not a subtype of type '" + expected +
                  "' in " + std::string(what));
}

// Returns its argument so that the check can sit inside a larger expression.
const Json& asObject(const Json& value, std::string_view what) {
  if (!value.is_object()) notA("Map", value, what);
  return value;
}

// The tag names of a list of {"$ref": "#/$defs/<tag>"} entries.
std::vector<std::string> refTags(const Json& refs, std::string_view what) {
  if (!refs.is_array()) notA("List", refs, what);
  std::vector<std::string> tags;
  tags.reserve(refs.size());
  for (const auto& entry : refs) tags.push_back(withoutDefsPrefix(json::reqString(asObject(entry, what), "$ref")));
  return tags;
}

// The inverse of refTags: the tag p becomes {"$ref": "#/$defs/p"}, and the order of the tags is
// kept.
Json refList(const std::vector<std::string>& tags) {
  Json refs = Json::array();
  for (const auto& tag : tags) refs.push_back(Json{{"$ref", std::string(kDefsPrefix) + tag}});
  return refs;
}

// The type picks the class: "array" makes a ChildProperty, a simple type name makes a
// ValueProperty, and other names fail.
ElementPropertyPtr propertyFromJson(const std::string& name, const Json& json) {
  asObject(json, "property " + name);
  auto description = json::optString(json, "description");
  std::string type;
  bool required = true;
  auto typeField = json::field(json, "type");
  if (typeField.isPresent() && typeField.value->is_array()) {
    if (typeField.value->empty()) throw VornSchemaValidationException("Empty type array for property " + name);
    const auto& first = typeField.value->front();
    if (!first.is_string()) notA("String", first, "the type of property " + name);
    type = first.get<std::string>();
    // Only the first entry of the list is read, and the list form itself marks the property as not
    // required: ["string", "null"] gives an optional string.
    required = false;
  } else if (typeField.isPresent() && typeField.value->is_string()) {
    type = typeField.value->get<std::string>();
  } else {
    throw VornSchemaValidationException("Invalid type for property " + name);
  }

  if (type != "array") {
    auto value = simpleValueFromString(type);
    if (!value) throw VornSchemaValidationException("Invalid value type: " + type);
    std::optional<Json> enumeration;
    if (auto* e = json::optArray(json, "enum")) enumeration = *e;
    return std::make_shared<ValueProperty>(name, *value, std::move(description), std::move(enumeration), required);
  }

  auto items = json::field(json, "items");
  // An ordered property is written with "items" set to false, which is not an object, so it passes
  // this test by and is read from "prefixItems" below. An "items" object without "anyOf" does the
  // same.
  if (items.isPresent() && items.value->is_object()) {
    auto anyOf = json::field(*items.value, "anyOf");
    if (anyOf.isPresent()) {
      return std::make_shared<ChildProperty>(name, refTags(*anyOf.value, "anyOf of property " + name),
                                             std::move(description), false);
    }
  }
  auto prefixItems = json::field(json, "prefixItems");
  if (prefixItems.isMissing()) throw VornSchemaValidationException("Invalid array type encountered");
  return std::make_shared<ChildProperty>(name, refTags(*prefixItems.value, "prefixItems of property " + name),
                                         std::move(description), true);
}

}  // namespace

// ---- SimpleValue

std::string_view simpleValueJsonName(SimpleValue value) {
  for (const auto& [v, name] : kSimpleValues) {
    if (v == value) return name;
  }
  // Reached only for a value outside the enumeration, since the table covers all four enumerators.
  return {};
}

std::optional<SimpleValue> simpleValueFromString(std::string_view name) {
  for (const auto& [v, jsonName] : kSimpleValues) {
    if (jsonName == name) return v;
  }
  return std::nullopt;
}

std::string toString(SimpleValue value) {
  // Leaving out a default lets compilers warn when a new enumerator is not handled here.
  switch (value) {
    case SimpleValue::number: return "SimpleValue.number";
    case SimpleValue::string: return "SimpleValue.string";
    case SimpleValue::nullValue: return "SimpleValue.nullValue";
    case SimpleValue::boolean: return "SimpleValue.boolean";
  }
  return {};
}

// ---- Properties

Json ElementProperty::toJson() const {
  Json out = Json::object();
  out[name()] = schemaJson();
  return out;
}

ValueProperty::ValueProperty(std::string name, SimpleValue type, std::optional<std::string> description,
                             std::optional<Json> enumeration, bool required)
    : ElementProperty(std::move(name), std::move(description)),
      type_(type),
      enumeration_(std::move(enumeration)),
      required_(required) {}

Json ValueProperty::schemaJson() const {
  Json out = Json::object();
  const std::string typeName(simpleValueJsonName(type_));
  if (required_) {
    out["type"] = typeName;
  } else {
    // propertyFromJson turns this list back into a property that is not required. An optional
    // number is written as ["number", "null"].
    out["type"] = Json::array({typeName, "null"});
  }
  if (description()) out["description"] = *description();
  if (enumeration_) out["enum"] = *enumeration_;
  return out;
}

ChildProperty::ChildProperty(std::string name, std::vector<std::string> childTagNames,
                             std::optional<std::string> description, bool ordered)
    : ElementProperty(std::move(name), std::move(description)),
      childTagNames_(std::move(childTagNames)),
      ordered_(ordered) {}

// Compares whole names, with case; an empty list allows no tag.
bool ChildProperty::isTagAllowed(std::string_view tagName) const {
  for (const auto& tag : childTagNames_) {
    if (tag == tagName) return true;
  }
  return false;
}

Json ChildProperty::schemaJson() const {
  Json out = Json::object();
  if (description()) out["description"] = *description();
  out["type"] = "array";
  if (ordered_) {
    out["prefixItems"] = refList(childTagNames_);
    // In JSON Schema this forbids entries after the listed ones. It also steers propertyFromJson
    // to "prefixItems".
    out["items"] = false;
  } else {
    out["items"] = Json{{"anyOf", refList(childTagNames_)}};
  }
  return out;
}

void ChildProperty::validate(const VornSchema& schema) const {
  // The lookup is the check: element throws for a tag the schema does not define, and its result
  // is not needed.
  for (const auto& tag : childTagNames_) (void)schema.element(tag);
}

// ---- ElementType

ElementType::ElementType(std::string tagName, std::vector<ElementPropertyPtr> properties,
                         std::optional<std::string> description)
    : tagName_(std::move(tagName)), description_(std::move(description)), properties_(std::move(properties)) {
  // Walks the member, as the parameter has been moved from. The table and childProperty_ hold
  // plain pointers to properties that properties_ owns through shared pointers, so they remain
  // valid when the type is copied or moved.
  for (const auto& property : properties_) {
    if (const auto* child = dynamic_cast<const ChildProperty*>(property.get())) {
      if (childProperty_) throw VornSchemaValidationException("Only one child property is allowed");
      childProperty_ = child;
      childPropertyName_ = child->name();
    }
    if (!propertyTable_.emplace(property->name(), property.get()).second) {
      throw VornSchemaValidationException("Duplicate property " + property->name());
    }
  }
}

// "properties" occurs at two levels: the outer map has the tag name as its key, the inner one
// holds the element's own properties. {"properties": {"p": {"properties": {"id": ...}}}} gives the
// tag p with the property id. Only the first outer entry is read.
ElementType ElementType::fromJson(const Json& json) {
  asObject(json, "element type");
  auto description = json::optString(json, "description");
  const auto& properties = json::reqObject(json, "properties");
  if (properties.empty()) throw VornSchemaValidationException("Invalid schema json: no properties found");
  const auto& entry = *properties.begin();
  const std::string tagName = properties.begin().key();
  const auto& inner = json::reqObject(asObject(entry, "element " + tagName), "properties");
  std::vector<ElementPropertyPtr> read;
  read.reserve(inner.size());
  for (auto it = inner.begin(); it != inner.end(); ++it) read.push_back(propertyFromJson(it.key(), it.value()));
  return ElementType(tagName, std::move(read), std::move(description));
}

Json ElementType::toJson() const {
  Json required = Json::array();
  Json properties = Json::object();
  for (const auto& property : properties_) {
    // Properties that are not required are listed too; their optional state is carried by the
    // "type" list, which is where the reader looks for it.
    required.push_back(property->name());
    properties[property->name()] = property->schemaJson();
  }
  Json inner = Json::object();
  inner["type"] = "object";
  inner["additionalProperties"] = false;
  inner["required"] = std::move(required);
  inner["properties"] = std::move(properties);

  Json out = Json::object();
  out["type"] = "object";
  out["additionalProperties"] = false;
  // Without a description the key is still written, as null, whereas a property leaves it out.
  out["description"] = description_ ? Json(*description_) : Json(nullptr);
  out["required"] = Json::array({tagName_});
  out["properties"] = Json::object();
  out["properties"][tagName_] = std::move(inner);
  return out;
}

const ElementProperty& ElementType::property(std::string_view name) const {
  // The table's std::less<> comparator allows a search by string_view without building a
  // std::string.
  auto it = propertyTable_.find(name);
  if (it == propertyTable_.end()) throw Error("Property is not in schema: " + std::string(name));
  return *it->second;
}

bool ElementType::hasProperty(std::string_view name) const { return propertyTable_.contains(name); }

// ---- VornSchema

VornSchema::VornSchema(std::vector<ElementType> elements, std::string rootTagName)
    : rootTagName_(std::move(rootTagName)) {
  elements_.reserve(elements.size());
  for (auto& type : elements) {
    // The list and the table share this one object, so a lookup by tag and a walk over elements()
    // reach the same type.
    auto shared = std::make_shared<const ElementType>(std::move(type));
    if (!table_.emplace(shared->tagName(), shared).second) {
      throw VornSchemaValidationException(shared->tagName() + " was found more than once in tags");
    }
    elements_.push_back(std::move(shared));
  }
  auto root = table_.find(rootTagName_);
  if (root == table_.end()) throw VornSchemaValidationException(rootTagName_ + " was not found in tags");
  rootType_ = root->second;
  // Must come after the table is filled, because child properties look their tags up in it. That
  // lets a type name itself or a type defined later among its children.
  validate();
}

VornSchema VornSchema::fromJson(const Json& json) {
  asObject(json, "schema");
  auto rootTagName = withoutDefsPrefix(json::reqString(json, "$root_tag_ref"));
  const auto& defs = json::reqObject(json, "$defs");
  std::vector<ElementType> types;
  types.reserve(defs.size());
  // The keys of "$defs" are not used: the tag name comes from inside each definition. Two
  // definitions that hold the same tag under different keys therefore fail in the constructor.
  for (const auto& definition : defs) types.push_back(ElementType::fromJson(definition));
  return VornSchema(std::move(types), std::move(rootTagName));
}

Json VornSchema::toJson() const {
  Json defs = Json::object();
  for (const auto& type : elements_) defs[type->tagName()] = type->toJson();
  Json out = Json::object();
  out["$root_tag_ref"] = std::string(kDefsPrefix) + rootTagName_;
  out["$defs"] = std::move(defs);
  // The root type's entries are repeated at the top level so that the whole document describes the
  // root element. Their keys do not clash with the two "$" keys, and fromJson does not read them
  // back.
  const Json root = rootType_->toJson();
  for (auto it = root.begin(); it != root.end(); ++it) out[it.key()] = it.value();
  return out;
}

// The reference points into this schema's table; a copy of the pointer keeps the type alive after
// the schema is gone.
const ElementTypePtr& VornSchema::elementPtr(std::string_view tagName) const {
  auto it = table_.find(tagName);
  if (it == table_.end()) throw Error("Tag is not in schema: " + std::string(tagName));
  return it->second;
}

bool VornSchema::hasElement(std::string_view tagName) const { return table_.contains(tagName); }

void VornSchema::validate() const {
  for (const auto& type : elements_) {
    // Stops at the first failure, which leaves as an exception. Value properties have nothing to
    // check, so in practice this tests the child tags.
    for (const auto& property : type->properties()) property->validate(*this);
  }
}

}  // namespace tandrel
