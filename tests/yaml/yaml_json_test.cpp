/*
 * Checks how YAML text becomes JSON: which values and keys convert, which are refused and at what
 * position, and how far aliases may expand. Cases call loadYamlAsJson directly or through two
 * helpers, one giving the JSON as text so that key order counts, the other giving the error and
 * its place as one string to compare.
 */
#include "yaml_test_helpers.h"

#include "core/json.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

std::string jsonOf(const std::string& yaml) { return json::dump(loadYamlAsJson(yaml)); }

// Only YamlException is turned into text; another exception type escapes and fails the test. Span
// positions count from 0, so 1 is added to each.
std::string jsonErrorAt(const std::string& yaml) {
  try {
    (void)loadYamlAsJson(yaml);
  } catch (const YamlException& e) {
    const auto start = e.span().start();
    return e.message() + " @ " + std::to_string(start.line() + 1) + ":" + std::to_string(start.column() + 1);
  }
  return "no error";
}

TEST(YamlAsJson, ConvertsValuesKeepingKeyOrder) {
  EXPECT_EQ(jsonOf("z: 1\na: [x, 2.5, true, ~]\nm: {b: '1', c: !!str 2}"),
            R"({"z":1,"a":["x",2.5,true,null],"m":{"b":"1","c":"2"}})");
  EXPECT_EQ(jsonOf(""), "null");
  EXPECT_EQ(jsonOf("'just text'"), R"("just text")");
  EXPECT_EQ(jsonOf("8080: http\n1.5: x\ntrue: y\nfalse: n"), R"({"8080":"http","1.5":"x","true":"y","false":"n"})");
  EXPECT_EQ(jsonOf("base: &b {image: x, port: 1}\nsvc: *b"),
            R"({"base":{"image":"x","port":1},"svc":{"image":"x","port":1}})");
  EXPECT_TRUE(loadYamlAsJson("k: 1")["k"].is_number_integer());
  EXPECT_TRUE(loadYamlAsJson("k: 1.0")["k"].is_number_float());
}

TEST(YamlAsJson, RefusesWhatJsonCannotHold) {
  // The reported place is the anchored node, starting at its "&" in column 4, not the alias that
  // closes the cycle in column 11.
  EXPECT_EQ(jsonErrorAt("a: &x [1, *x]"), "Alias cycle. @ 1:4");
  EXPECT_EQ(jsonErrorAt("a: &x {b: *x}"), "Alias cycle. @ 1:4");
  EXPECT_EQ(jsonErrorAt("k: .nan"), "Non-finite number cannot be converted to JSON. @ 1:4");
  EXPECT_EQ(jsonErrorAt("k: -.inf"), "Non-finite number cannot be converted to JSON. @ 1:4");
  EXPECT_EQ(jsonErrorAt("~: a"), "Mapping key cannot be converted to JSON. @ 1:1");
  EXPECT_EQ(jsonErrorAt("[1]: a"), "Mapping key cannot be converted to JSON. @ 1:1");
  // 1 and '1' differ as YAML values but both become the JSON key "1", so the second is refused.
  EXPECT_EQ(jsonErrorAt("1: a\n'1': b"), "Duplicate mapping key. @ 2:1");
  EXPECT_EQ(jsonErrorAt("true: a\n'true': b"), "Duplicate mapping key. @ 2:1");
  // Syntax errors come through as they are.
  EXPECT_EQ(jsonErrorAt("x: 1\nx: 2"), "Duplicate mapping key. @ 2:1");
}

TEST(YamlAsJson, StopsARunawayAliasExpansion) {
  // Nine levels of nine aliases each would expand to 9^9 nodes.
  std::string laughs = "a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  // For i = 1 this adds "a1: &a1 [*a0, ...]": one alias with the bracket, then eight from the
  // inner loop. With a0 that makes the ten keys expected below.
  for (int i = 1; i <= 9; ++i) {
    const auto prev = testing::cat({"*a", std::to_string(i - 1)});
    laughs += testing::cat({"a", std::to_string(i), ": &a", std::to_string(i), " [", prev});
    for (int k = 1; k < 9; ++k) laughs += testing::cat({", ", prev});
    laughs += "]\n";
  }
  EXPECT_EQ(loadYaml(laughs).size(), 10u);  // loading itself is cheap
  const auto message = jsonErrorAt(laughs);
  EXPECT_EQ(message.substr(0, message.find(" @")), "Alias expansion too large.");
  // The text form stops expanding too.
  const auto text = loadYaml(laughs).toString();
  EXPECT_LT(text.size(), 20'000'000u);
  EXPECT_NE(text.find("..."), std::string::npos);

  // Moderate sharing expands fine.
  std::string shared = "base: &b {a: 1, b: [1, 2, 3]}\nitems:\n";
  for (int i = 0; i < 1000; ++i) shared += "  - *b\n";
  EXPECT_EQ(loadYamlAsJson(shared)["items"].size(), 1000u);
}

TEST(YamlAsJson, LargeMapsConvertWithoutQuadraticLookups) {
  std::string many;
  // Comparing each new key with all earlier ones would take about 200 million comparisons (20000 *
  // 19999 / 2).
  for (int i = 0; i < 20000; ++i) many += testing::cat({"key", std::to_string(i), ": ", std::to_string(i), "\n"});
  const auto converted = loadYamlAsJson(many);
  EXPECT_EQ(converted.size(), 20000u);
  EXPECT_EQ(converted.begin().key(), "key0");
  EXPECT_EQ(converted["key19999"], 19999);
}

}  // namespace
}  // namespace tandrel
