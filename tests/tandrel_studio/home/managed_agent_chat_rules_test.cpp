// The managed agent chat's rules as tables: the participant name, the
// strict schema check, the OAuth request with the callback it may name, the
// debug table's labels, JSON, types and filter, the selects' contents, and
// the chip text of a lent toolkit.

#include "tandrel_studio/home/managed_agent_chat_rules.h"

#include "async/frame_scheduler.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "core/errors.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

Json rulesParsed(const char* text) { return json::parse(text); }

// The table tests need rows with a sequence, a type, an item id and data; the other fields keep
// their defaults. A call without data passes a null Json, which becomes an empty object, so the
// row holds a map and not a null. The item id follows from the sequence: 1 gives "item-1", the
// text the table check expects.
chat::DatasetChatDebugRowPtr rulesDebugRow(std::int64_t sequence, std::optional<std::string> type, Json data = {}) {
  auto row = std::make_shared<chat::DatasetChatDebugRow>();
  row->sequence = sequence;
  row->type = std::move(type);
  row->itemId = "item-" + std::to_string(sequence);
  row->data = ArrowValue::fromJson(data.is_null() ? Json::object() : data);
  return row;
}

// The rows fix an order of choice: a non-blank email comes first, then a full name, then the first
// and last name joined by one space. Each value is trimmed, and one that is blank or not a string
// counts as absent, so an email of 7 falls through to "full_name". A lone last name comes out as
// "Lee", with no leading space from the missing first name.
TEST(ManagedAgentChatRulesTest, ParticipantNameFromTheProfile) {
  struct Case {
    const char* profile;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {R"({"email":"  ann@example.com ","name":"Ann"})", "ann@example.com"},
      {R"({"email":"   ","name":"Ann Lee"})", "Ann Lee"},
      {R"({"email":7,"full_name":" Ann B. Lee "})", "Ann B. Lee"},
      {R"({"first_name":"  Ann ","last_name":" Lee  "})", "Ann Lee"},
      {R"({"first_name":" ","last_name":"Lee"})", "Lee"},
      {R"({"first_name":"  "})", std::nullopt},
      {R"({"first_name":1,"last_name":false,"name":null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(managedAgentParticipantName(rulesParsed(c.profile)), c.name) << c.profile;
  }
  // No profile at all gives the same answer as an empty profile object.
  EXPECT_EQ(managedAgentParticipantName(std::nullopt), std::nullopt);
}

// An empty optional means the schema passes; otherwise the text names the first rule broken and
// where. The place is a path from "$", built from keys and array positions, so the second member
// of an allOf under property x is "$.properties.x.allOf.1".
TEST(ManagedAgentChatRulesTest, StrictSchemaCheck) {
  struct Case {
    const char* schema;
    std::optional<std::string> error;
  };
  // Some rows fix the order of the checks as well as the rules. An additionalProperties schema
  // with a misspelt type reports that type, not the demand for false, so the nested schema is
  // visited before its parent's own rule. The root must have the plain string "object" as its
  // type, while a nested type list that contains "object" is accepted and held to the object
  // rules. Required names must match the properties one to one: a repeated, unknown or left-out
  // name gives the same error.
  const Case cases[] = {
      {R"([1])", "Schema must be a JSON object."},
      {R"({"type":["object"],"additionalProperties":false,"required":[]})", "Root schema type must be object."},
      {R"({"type":"object","additionalProperties":false})",
       "Object schemas must list every property in required at $.required."},
      {R"({"type":"object","additionalProperties":false,"required":[]})", std::nullopt},
      {R"({"type":"object","required":[]})", "Object schemas must set additionalProperties to false at $."},
      {R"({"type":"object","additionalProperties":true,"required":[]})",
       "Object schemas must set additionalProperties to false at $."},
      {R"({"type":"object","additionalProperties":{"type":"strnig"},"required":[]})",
       "Invalid JSON schema type 'strnig' at $.additionalProperties.type."},
      {R"({"type":"object","additionalProperties":false,"properties":[],"required":[]})",
       "Object schema properties must be an object at $.properties."},
      {R"({"type":"object","additionalProperties":false,"required":"a"})",
       "Object schema required must be a string array at $.required."},
      {R"({"type":"object","additionalProperties":false,"required":[1]})",
       "Object schema required must be a string array at $.required."},
      {R"({"type":"object","additionalProperties":false,"properties":{"a":{"type":"string"}},"required":["a","a"]})",
       "Strict object schemas must require exactly every property at $.required."},
      {R"({"type":"object","additionalProperties":false,"properties":{"a":{"type":"string"}},"required":["b"]})",
       "Strict object schemas must require exactly every property at $.required."},
      {R"({"type":"object","additionalProperties":false,"properties":{"a":{"type":"string"},"b":{}},"required":["a"]})",
       "Strict object schemas must require exactly every property at $.required."},
      {R"({"type":"object","additionalProperties":false,"required":["a"]})",
       "Strict object schemas must require exactly every property at $.required."},
      {R"({"type":"object","additionalProperties":false,"properties":{"inner":{"type":"object","required":[]}},"required":["inner"]})",
       "Object schemas must set additionalProperties to false at $.properties.inner."},
      {R"({"type":"object","additionalProperties":false,"properties":{"n":{"type":["object","null"],"additionalProperties":false,"required":[]}},"required":["n"]})",
       std::nullopt},
      {R"({"type":"object","additionalProperties":false,"properties":{"x":{"type":"strng"}},"required":["x"]})",
       "Invalid JSON schema type 'strng' at $.properties.x.type."},
      {R"({"type":"object","additionalProperties":false,"properties":{"x":{"type":[]}},"required":["x"]})", std::nullopt},
      {R"({"type":"object","additionalProperties":false,"properties":{"x":{"type":5}},"required":["x"]})",
       "JSON schema type must be a string or string array at $.properties.x.type."},
      {R"({"type":"object","additionalProperties":false,"properties":{"x":{"type":["string",3]}},"required":["x"]})",
       "JSON schema type must be a string or string array at $.properties.x.type."},
      {R"({"type":"object","additionalProperties":false,"properties":{"x":{"anyOf":{}}},"required":["x"]})",
       "anyOf must be an array at $.properties.x.anyOf."},
      {R"({"type":"object","additionalProperties":false,"properties":{"x":{"allOf":[{"type":"string"},3]}},"required":["x"]})",
       "Expected schema object at $.properties.x.allOf.1."},
      {R"({"type":"object","additionalProperties":false,"properties":{"x":{"type":"array","items":{"type":"object"}}},"required":["x"]})",
       "Object schemas must set additionalProperties to false at $.properties.x.items."},
      // A node without an object type is not held to the object rules.
      {R"({"type":"object","additionalProperties":false,"properties":{"x":{"type":"string","properties":5}},"required":["x"]})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateClientToolkitSchemaText(c.schema), c.error) << c.schema;
  }
  // The text offered as a starting point has to pass the very check it will be put through.
  EXPECT_EQ(validateClientToolkitSchemaText(defaultClientToolkitSchemaText()), std::nullopt);
  // Text that is not JSON throws instead of returning an error text, so a caller has two kinds of
  // failure to handle.
  EXPECT_THROW((void)validateClientToolkitSchemaText("{not json"), FormatError);
  // The dialog's starting text, keys in their order, two-space indents.
  EXPECT_EQ(defaultClientToolkitSchemaText(),
            "{\n  \"type\": \"object\",\n  \"additionalProperties\": false,\n  \"required\": [\n    \"prompt\"\n  ],\n"
            "  \"properties\": {\n    \"prompt\": {\n      \"type\": \"string\",\n"
            "      \"description\": \"Prompt or question for the user.\"\n    }\n  }\n}");
}

// The request may leave out its redirect address or repeat the configured one exactly; anything
// else is refused. The callback is compared as a whole, so the right host and path with an added
// query is still refused, and so is a value that is not a string.
TEST(ManagedAgentChatRulesTest, OAuthSettingsWithOnlyTheConfiguredCallback) {
  const QUrl callback("https://studio.example.com/oauth2/callback");
  struct Case {
    const char* oauth;
    std::optional<std::string> error;
    std::vector<std::string> scopes;
  };
  // Client id and both endpoints must be present, and a client id that is a number counts as
  // missing. Scopes are read leniently: members that are not strings are dropped, so
  // ["a",1,"b",null] gives a and b, and a single string "a b" is not split but gives an empty
  // list.
  const Case cases[] = {
      {R"({"client_id":"c","authorization_endpoint":"https://id.example.com/auth","token_endpoint":"https://id.example.com/token","scopes":["a",1,"b",null]})",
       std::nullopt,
       {"a", "b"}},
      {R"({"client_id":"c","authorization_endpoint":"https://id.example.com/auth"})",
       kManagedAgentOAuthMissingConfiguration,
       {}},
      {R"({"authorization_endpoint":"https://a","token_endpoint":"https://t"})", kManagedAgentOAuthMissingConfiguration, {}},
      {R"({"client_id":5,"authorization_endpoint":"https://a","token_endpoint":"https://t"})",
       kManagedAgentOAuthMissingConfiguration,
       {}},
      {R"({"client_id":"c","authorization_endpoint":"https://a","token_endpoint":"https://t","scopes":"a b"})",
       std::nullopt,
       {}},
      {R"({"client_id":"c","authorization_endpoint":"https://a","token_endpoint":"https://t","redirect_uri":"https://studio.example.com/oauth2/callback"})",
       std::nullopt,
       {}},
      {R"({"client_id":"c","authorization_endpoint":"https://a","token_endpoint":"https://t","redirect_uri":"https://evil.example.net/steal"})",
       kManagedAgentOAuthRedirectRefused,
       {}},
      {R"({"client_id":"c","authorization_endpoint":"https://a","token_endpoint":"https://t","redirect_uri":"https://studio.example.com/oauth2/callback?to=evil"})",
       kManagedAgentOAuthRedirectRefused,
       {}},
      {R"({"client_id":"c","authorization_endpoint":"https://a","token_endpoint":"https://t","redirect_uri":7})",
       kManagedAgentOAuthRedirectRefused,
       {}},
  };
  for (const auto& c : cases) {
    // The reader returns either an error text or the settings. The held type is asserted before
    // each std::get, because a get of the other alternative would throw and end the test without
    // naming the case.
    const auto read = readManagedAgentOAuthSettings(rulesParsed(c.oauth), callback);
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.oauth;
      EXPECT_EQ(std::get<std::string>(read), *c.error) << c.oauth;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ManagedAgentOAuthSettings>(read)) << c.oauth;
    const auto& settings = std::get<ManagedAgentOAuthSettings>(read);
    // The configured callback is filled in even when the request names none, as in the first row,
    // so later steps can use this field without a fallback.
    EXPECT_EQ(settings.redirectUri, callback) << c.oauth;
    EXPECT_EQ(settings.scopes, c.scopes) << c.oauth;
    EXPECT_EQ(settings.clientId, "c");
  }
  // The dumped text is compared, so the order of the members counts too: project, agent, request,
  // as they are added and not alphabetical.
  EXPECT_EQ(managedAgentOAuthStateMembers("p1", "bot", "r1").dump(),
            R"({"project_id":"p1","agent_name":"bot","request_id":"r1"})");
}

// A short label drops one leading "tandrel." and nothing else. The same word further inside a
// type, or without its dot, is left as it is.
TEST(ManagedAgentChatRulesTest, ShortLabelsAndCompactJson) {
  EXPECT_EQ(managedAgentShortTypeLabel("tandrel.agent.turn.start"), "agent.turn.start");
  EXPECT_EQ(managedAgentShortTypeLabel("custom.tandrel.x"), "custom.tandrel.x");
  EXPECT_EQ(managedAgentShortTypeLabel("tandrel"), "tandrel");

  const Timestamp at = *Timestamp::parseIso8601Utc("2026-03-01T10:20:30.123456Z");
  // The map mixes what plain JSON cannot hold directly, a timestamp and an integer key, with a
  // list that ends in a null.
  const ArrowValue row = ArrowValue::map({{ArrowValue("at"), ArrowValue(at)},
                                          {ArrowValue(std::int64_t(7)), ArrowValue("seven")},
                                          {ArrowValue("list"), ArrowValue::list({ArrowValue(true), ArrowValue()})}});
  const std::string compact = managedAgentCompactJson(row);
  // The integer key 7 is written as the string "7", as JSON keys must be strings. The time is
  // taken from toIso8601 itself, so this check does not depend on how many fraction digits that
  // prints.
  EXPECT_EQ(compact, R"({"at":")" + at.toIso8601() + R"(","7":"seven","list":[true,null]})");
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  // Bytes that are not UTF-8 still give one line.
  EXPECT_FALSE(managedAgentCompactJson(ArrowValue(std::string("\xff\xfe"))).empty());
}

// The five rows cover a plain type, the same type with blanks around it, an empty type, no type,
// and a second type. Each rule below treats these differently, so a change to one row moves
// several expected counts.
TEST(ManagedAgentChatRulesTest, DebugTypesFilterAndRows) {
  const std::vector<chat::DatasetChatDebugRowPtr> rows = {
      rulesDebugRow(1, "tandrel.agent.turn.start", {{"text", "hi"}}),
      rulesDebugRow(2, " tandrel.agent.turn.start "),
      rulesDebugRow(3, ""),
      rulesDebugRow(4, std::nullopt),
      rulesDebugRow(5, "tandrel.agent.text_content.delta", {{"delta", "He"}}),
  };
  // For the list of types the blanks are trimmed, so rows 1 and 2 give one entry, and the empty
  // and the missing type give none. The order is that of first appearance: "turn" stands before
  // "text_content", which sorting would reverse.
  EXPECT_EQ(managedAgentDebugTypes(rows),
            (std::vector<std::string>{"tandrel.agent.turn.start", "tandrel.agent.text_content.delta"}));

  const std::vector<std::string> types = {"a", "b"};
  struct Case {
    std::optional<std::string> filter;
    const char* previous;
    const char* next;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"a", "t1", "t1", "a"},
      {"a", "t1", "t2", std::nullopt},  // another thread, same types
      {"c", "t1", "t1", std::nullopt},  // no row has it any more
      {std::nullopt, "t1", "t1", std::nullopt},
  };
  for (const auto& c : cases) {
    // A chosen filter survives a refresh if the thread is the same and the type is still among
    // those listed. Failing either one clears it.
    EXPECT_EQ(managedAgentKeptDebugFilter(c.filter, c.previous, c.next, types), c.kept) << c.previous << c.next;
  }

  const auto all = managedAgentDebugTableRows(rows, std::nullopt);
  // The size is asserted first because the next line reads row 0.
  ASSERT_EQ(all.size(), 5);
  // The columns are sequence, a field left unset, item id, another unset field, the full type and
  // the data as compact JSON. The type is not shortened here, unlike in the short label.
  EXPECT_EQ(all[0], (QStringList{"1", "", "item-1", "", "tandrel.agent.turn.start", R"({"text":"hi"})"}));
  // The filter is trimmed before it is compared, but the type of a row is not.
  EXPECT_EQ(managedAgentDebugTableRows(rows, " tandrel.agent.text_content.delta ").size(), 1);
  // The row whose type carries blanks is not that type.
  EXPECT_EQ(managedAgentDebugTableRows(rows, "tandrel.agent.turn.start").size(), 1);
  EXPECT_TRUE(managedAgentDebugTableRows(rows, "nothing").isEmpty());
  // A filter of blanks counts as no filter, so the rows without a type are listed too.
  EXPECT_EQ(managedAgentDebugTableRows(rows, "  ").size(), 5);

  EXPECT_EQ(managedAgentDebugRowsSignature({}), "");
  // The signature joins those of the rows with line breaks, in row order, so a changed, added or
  // moved row gives a different text.
  EXPECT_EQ(managedAgentDebugRowsSignature({rows[0], rows[4]}), rows[0]->signature() + "\n" + rows[4]->signature());
}

// One controller is taken through its states, and each select is worked out afresh from it. The
// steps build on each other: the voice checks need the model and output chosen before them.
TEST(ManagedAgentChatRulesTest, SelectsFollowTheModelController) {
  // The scheduler is declared before the controller that is given it, so it is destroyed after it.
  async::FrameScheduler frames;
  chat::DatasetChatModelController models{frames};
  // Before a models response there is nothing to choose from and the select is hidden.
  EXPECT_FALSE(managedAgentModelSelect(models).shown);
  // The three models differ in what they open up: the first names no modalities and is text only,
  // the second adds audio with one voice, the third has audio with two voices.
  models.applyModelsResponse(ArrowValue::fromJson(rulesParsed(R"({"type":"tandrel.agent.models.response","providers":[
    {"name":"openai","models":[{"name":"gpt"},
      {"name":"rt","modalities":["text","audio"],"available_voices":["alloy"]},
      {"name":"rt2","modalities":["text","audio"],"available_voices":["alloy","echo"]}]}]})")));
  // Applying the response leaves a model selected without a choice by the user. It is asserted
  // because the lines below dereference it.
  ASSERT_TRUE(models.selectedOption());

  const auto model = managedAgentModelSelect(models);
  ASSERT_TRUE(model.shown);
  ASSERT_EQ(model.options.size(), 3u);
  EXPECT_EQ(model.options[1].value, QString::fromStdString(models.options()[1].key()));
  EXPECT_EQ(model.options[1].text, QString::fromStdString(models.options()[1].label()));
  EXPECT_EQ(model.key, QString::fromStdString(models.selectedOption()->key()));
  // The closed select shows the bare model name, while the entries in the open list use the longer
  // label.
  EXPECT_EQ(model.closedText, QString::fromStdString(models.selectedOption()->model));

  // Text only: no output and no voice select.
  models.selectModelLocally(models.options()[0]);
  EXPECT_FALSE(managedAgentOutputSelect(models).shown);
  EXPECT_FALSE(managedAgentVoiceSelect(models).shown);

  models.selectModelLocally(models.options()[1]);
  const auto output = managedAgentOutputSelect(models);
  ASSERT_TRUE(output.shown);
  EXPECT_EQ(output.value, "text");
  EXPECT_EQ(output.options.size(), 2u);
  // The key joins the model's key, the chosen output and the offered outputs, here ending in
  // ":text:text,audio". A change in any of the three therefore gives a new key.
  EXPECT_EQ(output.key, QString::fromStdString(models.options()[1].key()) + ":text:text,audio");
  // The model has a voice, but while its output is text there is nothing to speak, so the voice
  // select stays hidden.
  EXPECT_FALSE(managedAgentVoiceSelect(models).shown);

  models.selectOutputModality("audio");
  const auto voice = managedAgentVoiceSelect(models);
  ASSERT_TRUE(voice.shown);
  EXPECT_EQ(voice.value, "alloy");
  // Built like the output key: the voice shown, then the voices listed. With a single voice both
  // parts are "alloy".
  EXPECT_EQ(voice.key, "voice:alloy:alloy");

  models.selectModelLocally(models.options()[2]);
  // Audio is chosen again after the change of model, so the voice checks do not depend on whether
  // the output carries over.
  models.selectOutputModality("audio");
  models.selectVoiceLocally("nova");  // not listed: the first listed one shows
  EXPECT_EQ(managedAgentVoiceSelect(models).value, "alloy");
  models.selectVoiceLocally("echo");
  EXPECT_EQ(managedAgentVoiceSelect(models).value, "echo");

  EXPECT_FALSE(managedAgentSelectsInert(models));
  // Locking makes the selects inert; the choices made above are not touched by this check.
  models.setLocked(true);
  EXPECT_TRUE(managedAgentSelectsInert(models));
  models.dispose();
}

// The chip text falls back step by step: the toolkit's title, then its tool's title, then that
// tool's name, and at last the toolkit's own name. Titles are trimmed, and one made of blanks
// counts as empty, so "   " with no tools gives "kit".
TEST(ManagedAgentChatRulesTest, ToolkitChipText) {
  // Builds a tool with just a name and a title that matter. The handler is there to complete the
  // tool and gives back a null content; the test itself calls no tool.
  const auto tool = [](std::string name, std::string title) {
    return std::make_shared<FunctionTool>(ToolInfo{std::move(name), "d", std::move(title), std::nullopt, std::nullopt,
                                                   std::nullopt},
                                          [](Json) -> async::Task<ContentPtr> { co_return nullptr; });
  };
  struct Case {
    std::string title;
    std::vector<ToolPtr> tools;
    QString text;
  };
  const std::vector<Case> cases = {
      {" room storage ", {tool("read", "Read")}, "room storage"},
      {"", {tool("ask", " Ask the user ")}, "Ask the user"},
      {"", {tool("ask", "")}, "ask"},
      {"", {}, "kit"},
      {"   ", {}, "kit"},
  };
  for (const auto& c : cases) {
    Toolkit toolkit("kit", c.title, "", c.tools);
    EXPECT_EQ(managedAgentToolkitDisplayText(toolkit), c.text) << c.title;
  }
}

}  // namespace
}  // namespace tandrel::studio
