/*
 * Exercises building, writing, reading and rejecting document schemas. A fixture schema of four
 * element types is built in memory, written as JSON and compared with literal JSON, then read back
 * and inspected through lookups and casts to the concrete property class. Later tests feed
 * hand-written JSON or bad constructor arguments, and check which exception comes out: a
 * validation exception with an exact message for a broken schema rule, TypeError for a JSON value
 * of the wrong kind. No state is shared between the tests, so their order does not matter.
 */
#include "tandrel/documents/schema.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel {
namespace {

// A thread-like schema: a root with a child property, messages with a text
// child, attribute kinds of every sort.
VornSchema threadSchema() {
  // The types cover the variants looked up below: messages takes two tags and is unordered by
  // default, body passes true and is ordered, score passes false as its last argument and is
  // optional, state has an enumeration, and text has no properties at all. The final argument
  // names the root and must match one of the element tags.
  return VornSchema(
      {
          ElementType("thread",
                      {std::make_shared<ValueProperty>("title", SimpleValue::string, "The thread's name"),
                       std::make_shared<ChildProperty>("messages", std::vector<std::string>{"message", "event"})},
                      "A conversation"),
          ElementType("message",
                      {std::make_shared<ValueProperty>("author", SimpleValue::string),
                       std::make_shared<ValueProperty>("score", SimpleValue::number, std::nullopt, std::nullopt,
                                                       false),
                       std::make_shared<ValueProperty>("state", SimpleValue::string, "Where it stands",
                                                       Json::parse(R"(["draft", "sent"])")),
                       std::make_shared<ChildProperty>("body", std::vector<std::string>{"text"}, "Its text", true)}),
          ElementType("event", {std::make_shared<ValueProperty>("done", SimpleValue::boolean),
                                std::make_shared<ValueProperty>("nothing", SimpleValue::nullValue)}),
          ElementType("text", {}),
      },
      "thread");
}

// Returns the text of the validation exception that fn throws, so one EXPECT_EQ checks both the
// exception type and its message. If fn returns normally, the placeholder comes back and shows up
// in the failure output. Exceptions of other types are not caught here and fail the test through
// gtest.
std::string validationError(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const VornSchemaValidationException& e) {
    // what() points into the exception, which is gone once the handler ends; the std::string
    // return value copies the text before that.
    return e.what();
  }
  return "<no VornSchemaValidationException>";
}

TEST(Schema, WritesTheJsonSchemaForm) {
  const auto json = threadSchema().toJson();
  // The top level: the reference, the definitions, then the root type's own
  // entries.
  std::vector<std::string> keys;
  // Collected in iteration order, so the test fails if the writer changes the order of its
  // entries. Sorted keys would not pass either: $defs would then come before $root_tag_ref.
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"$root_tag_ref", "$defs", "type", "additionalProperties",
                                            "description", "required", "properties"}));
  EXPECT_EQ(json["$root_tag_ref"], "#/$defs/thread");
  EXPECT_EQ(json["properties"], json["$defs"]["thread"]["properties"]);

  // A definition nests the attributes under the element's own tag: the outer object requires the
  // single key message, the inner one holds the properties. The optional score is still listed in
  // required, and null in its type list marks it as optional. The ordered child body becomes
  // prefixItems with items false, whereas the unordered messages becomes items with anyOf.
  EXPECT_EQ(json["$defs"]["message"], Json::parse(R"({
    "type": "object", "additionalProperties": false, "description": null, "required": ["message"],
    "properties": {"message": {
      "type": "object", "additionalProperties": false, "required": ["author", "score", "state", "body"],
      "properties": {
        "author": {"type": "string"},
        "score": {"type": ["number", "null"]},
        "state": {"type": "string", "description": "Where it stands", "enum": ["draft", "sent"]},
        "body": {"description": "Its text", "type": "array", "prefixItems": [{"$ref": "#/$defs/text"}],
                 "items": false}}}}})"));
  EXPECT_EQ(json["$defs"]["thread"]["properties"]["thread"]["properties"]["messages"], Json::parse(R"({
    "type": "array", "items": {"anyOf": [{"$ref": "#/$defs/message"}, {"$ref": "#/$defs/event"}]}})"));
  EXPECT_EQ(json["$defs"]["thread"]["description"], "A conversation");
  // An element without properties still writes an empty required list instead of dropping the key.
  EXPECT_EQ(json["$defs"]["text"]["properties"]["text"]["required"], Json::array());
}

TEST(Schema, RoundTripsThroughJson) {
  const auto original = threadSchema();
  const auto read = VornSchema::fromJson(original.toJson());
  // Equal JSON alone would miss anything that both writes leave out, so the checks below look at
  // the objects that were read.
  EXPECT_EQ(read.toJson(), original.toJson());
  EXPECT_EQ(read.rootTagName(), "thread");
  ASSERT_EQ(read.elements().size(), 4u);

  const auto& message = read.element("message");
  ASSERT_EQ(message.properties().size(), 4u);
  // Casting a pointer gives null when the property is of another class, and ASSERT_NE then stops
  // the test before the pointer is used.
  const auto* score = dynamic_cast<const ValueProperty*>(&message.property("score"));
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->type(), SimpleValue::number);
  EXPECT_FALSE(score->required());
  const auto* state = dynamic_cast<const ValueProperty*>(&message.property("state"));
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->required());
  EXPECT_EQ(state->enumeration(), Json::parse(R"(["draft", "sent"])"));
  EXPECT_EQ(state->description(), "Where it stands");
  EXPECT_EQ(message.childPropertyName(), "body");
  ASSERT_NE(message.childProperty(), nullptr);
  EXPECT_TRUE(message.childProperty()->ordered());
  EXPECT_FALSE(read.root().childProperty()->ordered());
  EXPECT_TRUE(read.root().childProperty()->isTagAllowed("event"));
  EXPECT_FALSE(read.root().childProperty()->isTagAllowed("text"));
  // event has value properties alone, so its child property is null and a caller has to check
  // before using it.
  EXPECT_EQ(read.element("event").childProperty(), nullptr);
  EXPECT_EQ(dynamic_cast<const ValueProperty&>(read.element("event").property("nothing")).type(),
            SimpleValue::nullValue);
}

TEST(Schema, ReadsTagNamesFromInsideTheDefinitions) {
  // The "$defs" key plays no part, and the root reference may lack its prefix.
  const auto schema = VornSchema::fromJson(Json::parse(R"({
    "$root_tag_ref": "doc",
    "$defs": {"x": {"properties": {"doc": {"properties": {
      "kids": {"type": "array", "items": {"anyOf": [{"$ref": "#/$defs/doc"}, {"$ref": "leaf"}]}},
      "label": {"type": ["null", "string"]}}}}},
              "y": {"properties": {"leaf": {"properties": {}}, "ignored": {}}}}})"));
  // The definition under x yields doc and the one under y yields leaf. Just the first key inside
  // properties names an element, so ignored, which comes second, is skipped.
  EXPECT_EQ(schema.rootTagName(), "doc");
  EXPECT_TRUE(schema.hasElement("doc"));
  EXPECT_TRUE(schema.hasElement("leaf"));
  EXPECT_FALSE(schema.hasElement("x"));
  EXPECT_FALSE(schema.hasElement("ignored"));
  // References are read with or without the prefix, "#/$defs/doc" as doc and "leaf" as leaf, and
  // keep the order of the anyOf list.
  EXPECT_EQ(schema.root().childProperty()->childTagNames(), (std::vector<std::string>{"doc", "leaf"}));
  // The first type of a list is the value type, whatever it is.
  EXPECT_EQ(dynamic_cast<const ValueProperty&>(schema.root().property("label")).type(), SimpleValue::nullValue);
}

// Parsing and printing are not inverses: the parser takes the words used in the JSON form, such as
// null, while toString gives the qualified enumerator name. Unknown words give nullopt instead of
// throwing, and the enumerator's own spelling nullValue counts as unknown.
TEST(Schema, SimpleValues) {
  EXPECT_EQ(simpleValueFromString("number"), SimpleValue::number);
  EXPECT_EQ(simpleValueFromString("string"), SimpleValue::string);
  EXPECT_EQ(simpleValueFromString("null"), SimpleValue::nullValue);
  EXPECT_EQ(simpleValueFromString("boolean"), SimpleValue::boolean);
  EXPECT_EQ(simpleValueFromString("integer"), std::nullopt);
  EXPECT_EQ(simpleValueFromString("nullValue"), std::nullopt);
  EXPECT_EQ(toString(SimpleValue::nullValue), "SimpleValue.nullValue");
  EXPECT_EQ(toString(SimpleValue::boolean), "SimpleValue.boolean");
}

TEST(Schema, RefusesInvalidPropertyJson) {
  struct Case {
    const char* property;
    const char* error;
  };
  // A type list is judged by its first entry, so ["array", "null"] is treated as an array and
  // fails because its items value is false. A missing type gives the same message as a type that
  // is neither text nor a list.
  const Case cases[] = {
      {R"({"type": "integer"})", "Invalid value type: integer"},
      {R"({"type": []})", "Empty type array for property p"},
      {R"({"type": 5})", "Invalid type for property p"},
      {R"({})", "Invalid type for property p"},
      {R"({"type": "array"})", "Invalid array type encountered"},
      {R"({"type": "array", "items": {"anyOf": null}})", "Invalid array type encountered"},
      {R"({"type": ["array", "null"], "items": false})", "Invalid array type encountered"},
  };
  for (const auto& c : cases) {
    // Wraps the property in the levels that ElementType::fromJson expects, tag t and then property
    // p. The first case becomes {"properties": {"t": {"properties": {"p": {"type": "integer"}}}}}.
    const Json type{{"properties", {{"t", {{"properties", {{"p", Json::parse(c.property)}}}}}}}};
    EXPECT_EQ(validationError([&] { (void)ElementType::fromJson(type); }), c.error) << c.property;
  }
  // With no key inside properties there is no tag name to take, so the definition is refused.
  EXPECT_EQ(validationError([] { (void)ElementType::fromJson(Json::parse(R"({"properties": {}})")); }),
            "Invalid schema json: no properties found");
}

TEST(Schema, RefusesJsonOfTheWrongKind) {
  // Each text parses as JSON but holds a value of the wrong kind, at varying depth: a list where
  // $defs needs an object, a number for a reference or description, an object for prefixItems, a
  // string for enum.
  const char* cases[] = {
      R"({"$root_tag_ref": "t", "$defs": []})",
      R"({"$root_tag_ref": 1, "$defs": {}})",
      R"({"$root_tag_ref": "t", "$defs": {"t": {"properties": []}}})",
      R"({"$root_tag_ref": "t", "$defs": {"t": {"properties": {"t": {"properties": {"p": 1}}}}}})",
      R"({"$root_tag_ref": "t", "$defs": {"t": {"properties": {"t": {"properties": {
          "c": {"type": "array", "items": {"anyOf": [{"$ref": 3}]}}}}}}}})",
      R"({"$root_tag_ref": "t", "$defs": {"t": {"properties": {"t": {"properties": {
          "c": {"type": "array", "prefixItems": {}}}}}}}})",
      R"({"$root_tag_ref": "t", "$defs": {"t": {"description": 2, "properties": {"t": {"properties": {}}}}}})",
      R"({"$root_tag_ref": "t", "$defs": {"t": {"properties": {"t": {"properties": {
          "v": {"type": "string", "enum": "a"}}}}}}})",
  };
  for (const char* text : cases) EXPECT_THROW((void)VornSchema::fromJson(Json::parse(text)), TypeError) << text;
}

TEST(Schema, ConstructionChecks) {
  using Props = std::vector<ElementPropertyPtr>;
  auto child = [](const char* name, std::vector<std::string> tags) {
    return std::make_shared<ChildProperty>(name, std::move(tags));
  };
  auto value = [](const char* name) { return std::make_shared<ValueProperty>(name, SimpleValue::string); };

  // The two children have different names, so it is their number that fails and not a name clash.
  EXPECT_EQ(validationError([&] { ElementType("t", Props{child("a", {}), child("b", {})}); }),
            "Only one child property is allowed");
  // Value and child properties share one set of names, so a child called a clashes with a value
  // called a just as two values do.
  EXPECT_EQ(validationError([&] { ElementType("t", Props{value("a"), value("a")}); }), "Duplicate property a");
  EXPECT_EQ(validationError([&] { ElementType("t", Props{value("a"), child("a", {})}); }), "Duplicate property a");
  EXPECT_EQ(validationError([&] { VornSchema({ElementType("t", {}), ElementType("t", {})}, "t"); }),
            "t was found more than once in tags");
  EXPECT_EQ(validationError([&] { VornSchema({ElementType("t", {})}, "root"); }), "root was not found in tags");
  // A child tag without a definition fails the schema, though not with a
  // validation error of its own.
  EXPECT_THROW(VornSchema({ElementType("t", Props{child("c", {"t", "missing"})})}, "t"), Error);

  const auto schema = threadSchema();
  // The validation handler has to stay ahead of the Error handler. In the other order, a
  // validation exception that is also an Error would be caught as the plain one, and the
  // distinction tested here would be lost.
  try {
    (void)schema.root().property("nope");
    ADD_FAILURE() << "no error";
  } catch (const VornSchemaValidationException&) {
    ADD_FAILURE() << "a plain error was expected";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Property is not in schema: nope");
  }
  EXPECT_THROW((void)schema.element("nope"), Error);
}

}  // namespace
}  // namespace tandrel
