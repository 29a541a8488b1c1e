/*
 * Exercises the checks that tool data passes through before it counts as valid: stream mode,
 * content kind and JSON schema. Most tests run one check through a helper that turns the exception
 * into its text, so a passing check and a failing one are both compared as strings. The expected
 * messages are spelled out in full, which makes a change of wording fail here. The later tests go
 * below the message layer to the function that finds the first schema error, and compare its
 * verdicts with those of a second validator.
 */
#include "tandrel/room/tool_validation.h"

#include "support/schema_oracle.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tandrel {
namespace {

using Direction = ToolDataDirection;

// The message of the InvalidToolDataException `check` throws ("" when it
// passes).
std::string invalidText(const std::function<void()>& check) {
  // Only the one exception type becomes text. Anything else a check throws leaves the helper and
  // fails the test that called it, so an unexpected kind of error cannot be mistaken for a
  // message.
  try {
    check();
  } catch (const InvalidToolDataException& e) {
    return e.what();
  }
  return {};
}

// Builds a specification with single-content mode and no schema unless told otherwise, so each
// test names only the part it is about.
ToolContentSpec spec(std::vector<ToolContentType> types, bool stream = false,
                     std::optional<Json> schema = std::nullopt) {
  return ToolContentSpec(std::move(types), stream, std::move(schema));
}

TEST(ToolValidation, StreamModeTexts) {
  const auto single = spec({ToolContentType::json});
  const auto streamed = spec({ToolContentType::json}, true);
  // Each mismatch is tried once: a streamed value against a single-content specification, then the
  // reverse. The direction decides both the word in the message and the specification it names,
  // input_spec or output_spec.
  EXPECT_EQ(invalidText([&] { validateStreamMode("echo", Direction::input, single, true); }),
            "tool 'echo' input is streamed but input_spec requires single-content input");
  EXPECT_EQ(invalidText([&] { validateStreamMode("echo", Direction::output, streamed, false); }),
            "tool 'echo' output is single-content but output_spec requires streamed output");
  EXPECT_EQ(invalidText([&] { validateStreamMode("echo", Direction::input, single, false); }), "");
  // Without a specification there is nothing to compare the mode with, so a streamed output
  // passes.
  EXPECT_EQ(invalidText([&] { validateStreamMode("echo", Direction::output, std::nullopt, true); }), "");
}

TEST(ToolValidation, ContentKindTexts) {
  struct Case {
    ContentPtr content;
    std::vector<ToolContentType> allowed;
    Direction direction;
    const char* text;
  };
  // The message lists the allowed kinds in the order the specification gives them, joined by a
  // comma and a space. Text and empty content are reported by a lower-case kind word, while
  // ErrorContent and ControlContent appear under their class names. The last two rows hold content
  // whose kind is in the list, in the second one as a later entry, and expect no message.
  const Case cases[] = {
      {std::make_shared<TextContent>("hi"), {ToolContentType::json}, Direction::input,
       "tool 'echo' input content type 'text' is not allowed by input_spec (json)"},
      {std::make_shared<ErrorContent>("boom"), {ToolContentType::json, ToolContentType::text}, Direction::output,
       "tool 'echo' output content type 'ErrorContent' is not allowed by output_spec (json, text)"},
      {std::make_shared<ControlContent>("open"), {ToolContentType::binary}, Direction::input,
       "tool 'echo' input content type 'ControlContent' is not allowed by input_spec (binary)"},
      {std::make_shared<EmptyContent>(), {ToolContentType::file, ToolContentType::link}, Direction::output,
       "tool 'echo' output content type 'empty' is not allowed by output_spec (file, link)"},
      {std::make_shared<BinaryContent>(QByteArray("x")), {ToolContentType::binary}, Direction::output, ""},
      {std::make_shared<LinkContent>("https://x", "x"), {ToolContentType::text, ToolContentType::link},
       Direction::input, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invalidText([&] { validateContentType("echo", c.direction, spec(c.allowed), *c.content); }), c.text)
        << c.content->toString();
  }
  // A missing specification lets even error content through, though the second row above refuses
  // it when a specification is present.
  EXPECT_EQ(invalidText([] { validateContentType("echo", Direction::input, std::nullopt, ErrorContent("x")); }), "");
}

TEST(ToolValidation, SchemaValues) {
  EXPECT_EQ(schemaValue(JsonContent(Json{{"x", 1}})), Json({{"x", 1}}));
  EXPECT_EQ(schemaValue(TextContent("hi")), Json("hi"));
  EXPECT_EQ(schemaValue(EmptyContent()), Json(nullptr));
  // Comparing the dumped text fixes the order of the keys as well as their values. A file is
  // described to the schema by name, type and size only: the three bytes of "abc" become 3 and do
  // not appear themselves.
  EXPECT_EQ(json::dump(schemaValue(FileContent(QByteArray("abc"), "a.txt", "text/plain"))),
            R"({"name":"a.txt","mime_type":"text/plain","size":3})");
  EXPECT_EQ(json::dump(schemaValue(LinkContent("https://h/x", "x"))), R"({"name":"x","url":"https://h/x"})");
  // For binary content the schema sees the JSON given along with the bytes, not the bytes.
  EXPECT_EQ(schemaValue(BinaryContent(QByteArray("b"), Json{{"k", "v"}})), Json({{"k", "v"}}));
}

TEST(ToolValidation, SchemaTexts) {
  const Json schema = Json::parse(R"({"type": "object", "required": ["x"], "properties": {"x": {"type": "integer"}}})");
  const auto withSchema = spec({ToolContentType::json}, false, schema);
  const std::string prefix = "tool 'add' input does not match input_schema: ";

  // The validator's first error follows the prefix.
  EXPECT_EQ(invalidText([&] { validateSchema("add", Direction::input, withSchema, JsonContent(Json::object())); }),
            prefix + "Missing required property 'x'.");
  // Here x is present, so the required rule holds and the integer type is what fails. The message
  // gives the rule that was broken but not the property.
  EXPECT_EQ(
      invalidText([&] { validateSchema("add", Direction::input, withSchema, JsonContent(Json{{"x", "one"}})); }),
      prefix + "Value type not permitted by 'type' constraint.");
  EXPECT_EQ(invalidText([&] { validateSchema("add", Direction::input, withSchema, JsonContent(Json{{"x", 2}})); }),
            "");
  // No schema: nothing to check, whatever the content.
  EXPECT_EQ(invalidText([] {
              validateSchema("add", Direction::output, spec({ToolContentType::json}), TextContent("x"));
            }),
            "");

  // A text output checked against a string schema.
  const auto textSpec = spec({ToolContentType::text}, false, Json::parse(R"({"type": "string", "maxLength": 3})"));
  // "long" has four characters and the schema allows three. Searching backwards from position 0
  // can only match at the start, so this pins the prefix and leaves the validator's own wording
  // open.
  EXPECT_EQ(invalidText([&] { validateToolContent("say", Direction::output, textSpec, TextContent("long")); })
                .rfind("tool 'say' output does not match output_schema: ", 0),
            0u);
  // The kind is checked before the schema.
  EXPECT_EQ(invalidText([&] { validateToolContent("say", Direction::output, textSpec, JsonContent(Json::object())); }),
            "tool 'say' output content type 'json' is not allowed by output_spec (text)");
}

TEST(ToolValidation, SchemaThatDoesNotCompileFailsWithTheValidatorsError) {
  // A type must be a name or a list of names, so 5 makes the schema itself invalid, whatever value
  // is checked.
  const Json broken = Json::parse(R"({"type": 5})");
  bool threwOther = false;
  try {
    (void)firstSchemaError(broken, Json::object());
  } catch (const InvalidToolDataException&) {
  } catch (const std::exception&) {
    // Reached only for an exception other than InvalidToolDataException. That one is caught by the
    // handler before and leaves the flag false, as does a call that throws nothing, so both fail
    // the test. A bad schema is thereby kept apart from bad data.
    threwOther = true;
  }
  EXPECT_TRUE(threwOther);
  // Remote references are never fetched.
  EXPECT_ANY_THROW((void)firstSchemaError(Json::parse(R"({"$ref": "http://127.0.0.1:9/schema.json"})"), 1));
}

// The verdicts agree with ajv's on schemas of the kind the client's tools
// and agents send.
TEST(ToolValidation, VerdictsAgreeWithAnIndependentValidator) {
  // Valid and invalid pairs are mixed so that a validator with one constant answer cannot agree
  // throughout. Some pairs sit on an edge: 3 matches both branches of the oneOf, which wants
  // exactly one, and "é" is a single character although UTF-8 needs two bytes for it, so it is too
  // short for a minLength of 2.
  const Json cases = Json::parse(R"([
    {"schema": {"type": "object", "required": ["path"], "properties": {"path": {"type": "string"}}},
     "value": {"path": "a.txt"}},
    {"schema": {"type": "object", "required": ["path"]}, "value": {}},
    {"schema": {"type": "object", "additionalProperties": false, "properties": {"a": {}}}, "value": {"a": 1, "b": 2}},
    {"schema": {"type": "object", "properties": {"n": {"type": "integer", "minimum": 1}}}, "value": {"n": 0}},
    {"schema": {"type": "object", "properties": {"n": {"type": "integer"}}}, "value": {"n": 1.5}},
    {"schema": {"type": "object", "properties": {"n": {"type": "number"}}}, "value": {"n": 1}},
    {"schema": {"type": "object", "properties": {"mode": {"enum": ["a", "b"]}}}, "value": {"mode": "c"}},
    {"schema": {"type": "object", "properties": {"list": {"type": "array", "items": {"type": "string"}}}},
     "value": {"list": ["a", 2]}},
    {"schema": {"type": "object", "properties": {"v": {"anyOf": [{"type": "string"}, {"type": "null"}]}}},
     "value": {"v": null}},
    {"schema": {"type": "object", "properties": {"v": {"oneOf": [{"type": "integer"}, {"minimum": 0}]}}},
     "value": {"v": 3}},
    {"schema": {"type": "object", "definitions": {"p": {"type": "string"}}, "properties": {"x": {"$ref": "#/definitions/p"}}},
     "value": {"x": 1}},
    {"schema": {"type": "string", "pattern": "^[a-z]+$"}, "value": "abc"},
    {"schema": {"type": "string", "minLength": 2}, "value": "é"},
    {"schema": {"type": "null"}, "value": null},
    {"schema": {"type": "object", "properties": {"size": {"maximum": 10}}}, "value": {"name": "f", "size": 11}},
    {"schema": {}, "value": [1, 2, 3]}
  ])");
  const auto verdicts = testing::ajvVerdicts(cases);
  // The loop pairs verdicts with cases by index, so a different count has to stop the test here.
  ASSERT_EQ(verdicts.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // No error means valid, hence the negation before comparing with the other validator's yes or
    // no.
    const bool valid = !firstSchemaError(cases[i]["schema"], cases[i]["value"]).has_value();
    EXPECT_EQ(valid, verdicts[i]) << cases[i].dump();
  }
}

}  // namespace
}  // namespace tandrel
