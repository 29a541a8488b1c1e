/*
 * Checks the parser one level below the loaded values, by the events it produces. Most of the
 * comparisons use the text tree from testing::eventTree(), and contentEvents() strips that tree
 * down to the nodes of the document. Tests that need fields the tree does not show drive a
 * yaml::Parser by hand, where the stream start and document start come out before the first node.
 * Errors and version warnings are checked through the loader.
 */
#include "event_tree.h"
#include "yaml_test_helpers.h"

#include "core/errors.h"
#include "yaml/parser.h"
#include "yaml/yaml_warning.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// The events between the document markers, one line each, joined by "|".
std::string contentEvents(const std::string& yaml) {
  const auto tree = testing::eventTree(yaml);
  std::string out;
  std::size_t start = 0;
  while (start < tree.size()) {
    // Every line of the tree, the last one too, has to end in a line break: with npos as the end,
    // start would wrap round to 0.
    const auto end = tree.find('\n', start);
    const auto line = tree.substr(start, end - start);
    start = end + 1;
    // rfind() with position 0 tests for a prefix, so "+DOC ---" and "-DOC ..." are left out as
    // well.
    if (line == "+STR" || line == "-STR" || line.rfind("+DOC", 0) == 0 || line.rfind("-DOC", 0) == 0) {
      continue;
    }
    if (!out.empty()) out += "|";
    out += line;
  }
  return out;
}

TEST(YamlParser, ProducesNodeEventsWithEmptyScalarsWhereNodesAreLeftOut) {
  struct Case {
    const char* yaml;
    const char* events;
  };
  // A node that is left out shows up as "=VAL :", an empty plain scalar, so each mapping key is
  // still followed by a value: "{a, b: c}" gives a, empty, b, c. A pair inside a flow sequence
  // becomes a mapping of its own. Tags appear with their handle already replaced by the prefix
  // from %TAG.
  const Case cases[] = {
      {"- \n- a", "+SEQ|=VAL :|=VAL :a|-SEQ"},
      {"? a", "+MAP|=VAL :a|=VAL :|-MAP"},
      {": b", "+MAP|=VAL :|=VAL :b|-MAP"},
      {"key:\n- a\n- b", "+MAP|=VAL :key|+SEQ|=VAL :a|=VAL :b|-SEQ|-MAP"},
      {"[a, b, ]", "+SEQ []|=VAL :a|=VAL :b|-SEQ"},
      {"[a b]", "+SEQ []|=VAL :a b|-SEQ"},
      {"[a, ? b : c]", "+SEQ []|=VAL :a|+MAP {}|=VAL :b|=VAL :c|-MAP|-SEQ"},
      {"[a: 1]", "+SEQ []|+MAP {}|=VAL :a|=VAL :1|-MAP|-SEQ"},
      {"{a, b: c}", "+MAP {}|=VAL :a|=VAL :|=VAL :b|=VAL :c|-MAP"},
      {"&a", "=VAL &a :"},
      {"'x'", "=VAL 'x"},
      {"!!str &a x", "=VAL &a <tag:yaml.org,2002:str> :x"},
      {"!<tag:yaml.org,2002:str> 12", "=VAL <tag:yaml.org,2002:str> :12"},
      {"%TAG !e! tag:example.com,2000:\n--- !e!x 1", "=VAL <tag:example.com,2000:x> :1"},
      {"%TAG !! tag:other:\n--- !!str a", "=VAL <tag:other:str> :a"},
      {"! a", "=VAL <!> :a"},
      {"a: &x [1]\nb: *x", "+MAP|=VAL :a|+SEQ [] &x|=VAL :1|-SEQ|=VAL :b|=ALI *x|-MAP"},
  };
  for (const auto& c : cases) EXPECT_EQ(contentEvents(c.yaml), c.events) << c.yaml;
}

// The tag "!" is what keeps quoted text from being resolved like a plain scalar, so that '12'
// loads as text and 12 as a number.
TEST(YamlParser, GivesQuotedAndBlockScalarsTheNonSpecificTag) {
  for (const char* yaml : {"'x'", "\"x\"", "|\n x", ">\n x"}) {
    yaml::Parser parser(std::make_shared<SourceFile>(yaml));
    (void)parser.parse();
    (void)parser.parse();
    // The third event is the scalar, after the stream start and the document start.
    const auto scalar = parser.parse();
    EXPECT_EQ(scalar.tag, "!") << yaml;
  }
  yaml::Parser plain(std::make_shared<SourceFile>("x"));
  (void)plain.parse();
  (void)plain.parse();
  const auto scalar = plain.parse();
  EXPECT_EQ(scalar.tag, std::nullopt);
  EXPECT_EQ(scalar.toString(), "EventType.scalar \"x\"");
}

TEST(YamlParser, ReadsDocumentsAndDirectives) {
  // The second list opens a new document although no marker stands between the two.
  EXPECT_EQ(testing::eventTree("[1]\n[2]"),
            "+STR\n+DOC\n+SEQ []\n=VAL :1\n-SEQ\n-DOC\n+DOC\n+SEQ []\n=VAL :2\n-SEQ\n-DOC\n-STR\n");
  EXPECT_EQ(testing::eventTree("--- a\n...\n"), "+STR\n+DOC ---\n=VAL :a\n-DOC ...\n-STR\n");
  EXPECT_EQ(testing::eventTree(""), "+STR\n-STR\n");

  yaml::Parser parser(std::make_shared<SourceFile>("%YAML 1.1\n%TAG !e! tag:e:\n--- a"));
  (void)parser.parse();
  const auto start = parser.parse();
  ASSERT_EQ(start.type, yaml::EventType::documentStart);
  EXPECT_FALSE(start.isImplicit);
  ASSERT_TRUE(start.versionDirective);
  EXPECT_EQ(start.versionDirective->minor, 1);
  ASSERT_EQ(start.tagDirectives.size(), 1u);
  EXPECT_EQ(start.tagDirectives[0].handle, "!e!");
  // The span runs from the first directive through the "---": 10 characters for the first line, 16
  // for the second and 3 for the marker make 29.
  EXPECT_EQ(start.span, (yaml::Span{0, 29}));
  while (!parser.isDone()) (void)parser.parse();
  EXPECT_THROW((void)parser.parse(), StateError);
}

TEST(YamlParser, WarnsAboutYamlVersionsAboveOnePointTwo) {
  std::vector<std::string> warnings;
  // The callback refers to the local vector, so the previous one has to be put back before the
  // test ends.
  auto previous = setYamlWarningCallback(
      [&](const std::string& message, const std::optional<SourceSpan>&) { warnings.push_back(message); });
  EXPECT_EQ(loadYaml("%YAML 1.3\n--- a").asString(), "a");
  EXPECT_EQ(loadYaml("%YAML 1.2\n---\na: 1")["a"].asInt(), 1);
  (void)setYamlWarningCallback(std::move(previous));
  // Version 1.2 adds nothing to the list; the single warning comes from 1.3.
  EXPECT_EQ(warnings, std::vector<std::string>{"Warning: this parser only supports YAML 1.1 and 1.2."});
}

TEST(YamlParser, ReportsParseErrors) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  // Versions 1.0 and 2.0 are refused, while 1.3 only draws the warning tested above. A directive
  // also demands an explicit "---" before the content, and each %YAML or %TAG handle may be
  // declared once per document, with the error placed at the second one.
  const Case cases[] = {
      {"%YAML 2.0\n--- a", "Incompatible YAML document. This parser only supports YAML 1.1 and 1.2. @ 1:1"},
      {"%YAML 1.0\n--- a", "Incompatible YAML document. This parser only supports YAML 1.1 and 1.2. @ 1:1"},
      {"%YAML 1.2\na: 1", "Expected document start. @ 2:1"},
      {"%YAML 1.2\n%YAML 1.2\n--- a", "Duplicate %YAML directive. @ 2:1"},
      {"%TAG !e! a:\n%TAG !e! b:\n--- a", "Duplicate %TAG directive. @ 2:1"},
      {"!e!x 1", "Undefined tag handle. @ 1:1"},
      {"[a", "While parsing a flow sequence, expected ',' or ']'. @ 1:3"},
      {"{a: 1 [b]}", "While parsing a flow mapping, expected ',' or '}'. @ 1:7"},
      {"[- a]", "Expected node content. @ 1:2"},
      {"]", "Expected node content. @ 1:1"},
      {"- a\n  b: 1", "Mapping values are not allowed here. Did you miss a colon earlier? @ 2:4"},
      {"a:\n  - b\n  c: d", "While parsing a block collection, expected '-'. @ 3:3"},
      {"a: 'x'y", "Expected a key while parsing a block mapping. @ 1:7"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::yamlErrorAt(c.yaml), c.error) << c.yaml;
}

}  // namespace
}  // namespace tandrel
