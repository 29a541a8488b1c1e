// The managed-agent specification helpers: the Models column, cleaning,
// YAML reading and the name rule, as tables of the cases users run into.

#include "core/errors.h"
#include "tandrel/account/account_json.h"
#include "tandrel_studio/home/agent_secrets.h"
#include "tandrel_studio/home/agent_spec.h"
#include "yaml/yaml_exception.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// Tests that use this vary the configuration alone; the name and id are fixed fillers that should
// not show up in any result.
ManagedAgent agentWith(const char* configuration) {
  ManagedAgent agent;
  agent.name = "a";
  agent.id = "a-id";
  agent.configuration = Json::parse(configuration);
  return agent;
}

// An entry becomes "provider:model", or whichever of the two is text when the other is absent or
// not a string, so {"provider": 1, "model": "m"} gives "m". Entries that are not objects or hold
// neither are dropped without leaving a stray ", ". An allowed_models that is an object instead of
// a list counts as empty.
TEST(AgentSpec, ModelSummary) {
  const struct {
    const char* configuration;
    const char* summary;
  } cases[] = {
      {R"({})", ""},
      {R"({"allowed_models": []})", ""},
      {R"({"allowed_models": {"provider": "openai"}})", ""},
      {R"({"allowed_models": ["gpt", 3, null]})", ""},
      {R"({"allowed_models": [{"provider": "openai", "model": "gpt-5.5"}]})", "openai:gpt-5.5"},
      {R"({"allowed_models": [{"model": "o4"}, {"provider": "local"}, {}, {"provider": 1, "model": "m"}]})",
       "o4, local, m"},
      {R"({"allowed_models": [{"provider": "a", "model": "b"}, "x", {"provider": "c", "model": "d"}]})", "a:b, c:d"},
  };
  for (const auto& c : cases) EXPECT_EQ(modelSummary(agentWith(c.configuration)), c.summary) << c.configuration;
}

// A container emptied by the cleaning stays: [null, 1, [null]] becomes [1, []], not [1]. A null at
// the top has no parent to be removed from, so it comes back as null.
TEST(AgentSpec, CleaningRemovesNullsAtEveryDepthAndKeepsEmptyCollections) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"null", "null"},
      {R"({"a": null, "b": 1})", R"({"b": 1})"},
      {R"({"m": {"x": null}, "l": [null, 1, [null]], "e": {}, "f": []})", R"({"m": {}, "l": [1, []], "e": {}, "f": []})"},
      {R"([null, {"a": null}])", R"([{}])"},
      {R"("text")", R"("text")"},
  };
  for (const auto& c : cases) EXPECT_EQ(account::jsonWithoutNulls(Json::parse(c.in)), Json::parse(c.out)) << c.in;
  // Order is kept.
  EXPECT_EQ(account::jsonWithoutNulls(Json::parse(R"({"z": 1, "a": null, "m": 2})")).dump(), R"({"z":1,"m":2})");
}

TEST(AgentSpec, TheDefaultSpecificationShowsWithoutItsEmptyKeys) {
  // The text is pinned exactly, so a change in indentation or key order fails here. "annotations:
  // {}" is still written because an empty object is a value, unlike null.
  EXPECT_EQ(managedAgentYaml(defaultAgentConfiguration()).toStdString(),
            "version: v1\nkind: ManagedAgent\nmetadata:\n  name: agent\n  annotations: {}\nallowed_models:\n"
            "  - provider: openai\n    model: gpt-5.5\n");
  // The round trip is compared with the cleaned configuration, since keys holding null are not
  // written and cannot be read back.
  EXPECT_EQ(parseManagedAgentYaml(managedAgentYaml(defaultAgentConfiguration())),
            account::jsonWithoutNulls(defaultAgentConfiguration()));
}

// Keys are judged by the type YAML gives them: a plain 1 or true is refused, while the quoted '1'
// is text and passes. An absent value, ~ and null all vanish from the result, also inside lists,
// and an alias is expanded into the value of its anchor.
TEST(AgentSpec, ReadingYaml) {
  const struct {
    const char* text;
    const char* value;  // null: fails
    // Matched as a prefix, so rows for syntax errors can stop at the position and leave the
    // parser's own wording open.
    const char* failure;
  } cases[] = {
      {"", nullptr, "Exception: Managed agent spec must be a YAML object."},
      {"# only a comment\n", nullptr, "Exception: Managed agent spec must be a YAML object."},
      {"- a\n- b\n", nullptr, "Exception: Managed agent spec must be a YAML object."},
      {"just text\n", nullptr, "Exception: Managed agent spec must be a YAML object."},
      {"42\n", nullptr, "Exception: Managed agent spec must be a YAML object."},
      {"a: 1\n\tb: 2\n", nullptr, "Error on line 2"},
      {"metadata:\n  1: x\n", nullptr, "Error on line 2, column 3: Mapping keys must be texts."},
      {"true: x\n", nullptr, "Error on line 1, column 1: Mapping keys must be texts."},
      {"? [a]\n: x\n", nullptr, "Error on line 1, column 3: Mapping keys must be texts."},
      {"a: [1\n", nullptr, "Error on line"},
      {"kind: ManagedAgent\ninstructions:\ntoolkits: ~\nmetadata: {name: x, annotations: {}}\nlist: [1, null, []]\n",
       R"({"kind": "ManagedAgent", "metadata": {"name": "x", "annotations": {}}, "list": [1, []]})", nullptr},
      {"a: &x {b: 1}\nc: *x\n", R"({"a": {"b": 1}, "c": {"b": 1}})", nullptr},
      {"'1': quoted key\n", R"({"1": "quoted key"})", nullptr},
  };
  for (const auto& c : cases) {
    if (c.value) {
      EXPECT_EQ(parseManagedAgentYaml(QString::fromUtf8(c.text)), Json::parse(c.value)) << c.text;
      continue;
    }
    try {
      (void)parseManagedAgentYaml(QString::fromUtf8(c.text));
      // Without this, a text that is wrongly accepted would pass the test unnoticed.
      ADD_FAILURE() << "read: " << c.text;
    } catch (const std::exception&) {
      // The failure text has to be built inside the handler, because std::current_exception() is
      // empty once it is left.
      EXPECT_TRUE(failureTextForm(std::current_exception()).starts_with(c.failure))
          << c.text << " gave " << failureTextForm(std::current_exception());
    }
  }
}

// Two failures are kept apart: metadata that is missing or not an object has its own message, and
// once it is an object a missing, non-text or malformed name gives the rule. Hyphens may stand
// inside a name but not at its ends; periods and underscores are refused.
TEST(AgentSpec, TheNameRule) {
  const std::string rule = kManagedAgentNameRule;
  const struct {
    const char* configuration;
    const char* name;  // null: fails with `failure`
    // A std::string, so that EXPECT_EQ against what() compares characters; two const char* would
    // be compared as pointers. Rows that pass leave it empty and do not read it.
    std::string failure;
  } cases[] = {
      {R"({})", nullptr, kManagedAgentMetadataRequired},
      {R"({"metadata": "x"})", nullptr, kManagedAgentMetadataRequired},
      {R"({"metadata": {}})", nullptr, rule},
      {R"({"metadata": {"name": 7}})", nullptr, rule},
      {R"({"metadata": {"name": ""}})", nullptr, rule},
      {R"({"metadata": {"name": "Agent"}})", nullptr, rule},
      {R"({"metadata": {"name": "-agent"}})", nullptr, rule},
      {R"({"metadata": {"name": "agent-"}})", nullptr, rule},
      {R"({"metadata": {"name": "my.agent"}})", nullptr, rule},
      {R"({"metadata": {"name": "my_agent"}})", nullptr, rule},
      {R"({"metadata": {"name": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}})", nullptr, rule},
      {R"({"metadata": {"name": "a"}})", "a", {}},
      {R"({"metadata": {"name": "support-bot-2"}})", "support-bot-2", {}},
      {R"({"metadata": {"name": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-9"}})", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-9", {}},
  };
  for (const auto& c : cases) {
    if (c.name) {
      EXPECT_EQ(managedAgentName(Json::parse(c.configuration)), c.name);
      continue;
    }
    try {
      (void)managedAgentName(Json::parse(c.configuration));
      ADD_FAILURE() << "passed: " << c.configuration;
    } catch (const PlainException& e) {
      EXPECT_EQ(e.what(), c.failure) << c.configuration;
      // what() is the bare message; the text form puts "Exception: " in front of it.
      EXPECT_EQ(e.textForm(), "Exception: " + c.failure);
    }
  }
}

// Unlike agent names, secret names may hold periods, though not at either end.
TEST(AgentSecretRules, NamesAndValues) {
  const struct {
    const char* name;
    bool valid;
  } names[] = {{"a", true},          {"api.key", true},  {"api-key-2", true}, {"0", true},
               {"", false},          {".key", false},    {"key.", false},     {"-key", false},
               {"key-", false},      {"Key", false},     {"key_1", false},    {"a b", false},
               {"k\xc3\xa9y", false}};
  // Decoded as UTF-8, so the last row is a three-letter name whose accented middle letter is
  // refused.
  for (const auto& c : names) EXPECT_EQ(isValidSecretName(QString::fromUtf8(c.name)), c.valid) << c.name;
  // The limit lies between these two lines: 63 characters pass and 64 do not.
  EXPECT_TRUE(isValidSecretName(QString(63, 'a')));
  EXPECT_FALSE(isValidSecretName(QString(64, 'a')));

  // Blank values are kept as typed, since white space may be part of a secret. The result is plain
  // UTF-8 bytes, not Base64, so it is not by itself the input decodeSecret expects.
  EXPECT_EQ(encodeSecretValue(QStringLiteral("  ")), QByteArray("  "));
  EXPECT_EQ(encodeSecretValue(QString::fromUtf8("caf\xc3\xa9")), QByteArray("caf\xc3\xa9"));
  ManagedSecret secret;
  secret.id = "s1";
  secret.name = "token";
  secret.type = "opaque";
  secret.dataBase64 = QByteArray("caf\xc3\xa9").toBase64().toStdString();
  EXPECT_EQ(decodeSecret(secret),
            Json({{"id", "s1"}, {"name", "token"}, {"type", "opaque"}, {"value", "caf\xc3\xa9"}}));
  // "YWJj" is already a whole group that decodes to "abc", so a further "=" is an error. "/w==" is
  // valid Base64, but the byte it yields cannot occur in UTF-8 text.
  for (const char* stored : {"not base64!", "YWJj=", "/w=="}) {  // bad Base64, bad padding, the byte FF
    secret.dataBase64 = stored;
    EXPECT_THROW((void)decodeSecret(secret), FormatError) << stored;
  }
}

}  // namespace
}  // namespace tandrel::studio
