/*
 * Loads short YAML texts and checks the values that come back: which type a scalar gets, which
 * texts are refused and at what position, how duplicate keys and aliases are treated, and how long
 * results stay valid. Table tests stream the YAML text into the assertion, so that a failure names
 * its case. Texts that should load go through loadYaml() or loadYamlDocument(). Texts that should
 * fail go through testing::yamlErrorOf(), which hands back the exception, or
 * testing::yamlErrorAt(), which gives the message with a line and column counted from one.
 */
#include "yaml_test_helpers.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace tandrel {
namespace {

TEST(YamlLoader, ResolvesPlainScalars) {
  struct Case {
    const char* entry;
    YamlScalarValue value;
  };
  const double inf = INFINITY;
  // The expected values spell out their type, since 12 as an integer and 12.0 are different
  // results here. 9223372036854775807 is the largest signed 64-bit integer, so one more falls back
  // to a double, while a hex number that is too large stays text. Words count as booleans or null
  // only in certain spellings: "True" and "FALSE" do, "tRUE" and "yes" remain text.
  const Case cases[] = {
      {"k: 12", std::int64_t(12)},
      {"k: -12", std::int64_t(-12)},
      {"k: +7", std::int64_t(7)},
      {"k: '12'", std::string_view("12")},
      {"k: !!str 12", std::string_view("12")},
      {"k: 0x1F", std::int64_t(31)},
      {"k: 0o17", std::int64_t(15)},
      {"k: 012", std::int64_t(12)},
      {"k: 9223372036854775807", std::int64_t(9223372036854775807)},
      {"k: 9223372036854775808", 9223372036854775808.0},
      {"k: 0xFFFFFFFFFFFFFFFFFF", std::string_view("0xFFFFFFFFFFFFFFFFFF")},
      {"k: 1e3", 1000.0},
      {"k: .5", 0.5},
      {"k: 1.", 1.0},
      {"k: -2.5e-3", -0.0025},
      {"k: 1e999", inf},
      {"k: -.INF", -inf},
      {"k: +.inf", inf},
      {"k: .Inf", inf},
      {"k: -.nan", std::string_view("-.nan")},
      {"k: 1_000", std::string_view("1_000")},
      {"k: 12ab", std::string_view("12ab")},
      {"k: 0b101", std::string_view("0b101")},
      {"k: yes", std::string_view("yes")},
      {"k: tRUE", std::string_view("tRUE")},
      {"k: nULL", std::string_view("nULL")},
      {"k: True", true},
      {"k: FALSE", false},
      {"k: ~", nullptr},
      {"k: Null", nullptr},
      {"k:", nullptr},
      {"k: !env HOME", std::string_view("!env HOME")},
      {"k: !env", std::string_view("!env")},
      {"k: !env ''", std::string_view("!env")},
      {"k: !!int '12'", std::int64_t(12)},
      {"k: !!float 10", 10.0},
      {"k: !!float 5", 5.0},
      {"k: !!null ''", nullptr},
      {"k: !!bool True", true},
      {"k: !<tag:example.com:x> 12", std::string_view("12")},
      {"k: .", std::string_view(".")},
  };
  for (const auto& c : cases) {
    // The loaded root is a temporary that is gone after this statement, so the entry taken from it
    // has to keep its node alive by itself.
    const auto value = loadYaml(c.entry)["k"];
    // This has to be an ASSERT, because the next line dereferences the node.
    ASSERT_NE(value.node(), nullptr) << c.entry;
    EXPECT_EQ(value.node()->asScalar()->value(), c.value) << c.entry;
  }
  // NaN is unequal to itself, so it cannot be a row of the table above and is tested with isnan().
  EXPECT_TRUE(std::isnan(loadYaml("k: .NaN")["k"].asDouble()));
}

TEST(YamlLoader, RefusesScalarsThatDoNotFitTheirTag) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  // "k: " fills three columns, so 1:4 points at the tag or alias and not at the start of the
  // entry. In the last case the anchor exists but comes after its alias, which counts as undefined
  // because aliases are resolved in reading order.
  const Case cases[] = {
      {"k: !!int 1.5", "Invalid int scalar. @ 1:4"},
      {"k: !!float 0x10", "Invalid float scalar. @ 1:4"},
      {"k: !!bool yes", "Invalid bool scalar. @ 1:4"},
      {"k: !!null x", "Invalid null scalar. @ 1:4"},
      {"k: !Service {a: 1}", "Invalid tag for mapping. @ 1:4"},
      {"k: !!map [1]", "Invalid tag for sequence. @ 1:4"},
      {"b: *y", "Undefined alias. @ 1:4"},
      {"- *a\n- &a x", "Undefined alias. @ 1:3"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::yamlErrorAt(c.yaml), c.error) << c.yaml;
  // The error's span takes in the tag as well as the text it does not fit.
  EXPECT_EQ(testing::yamlErrorOf("k: !!int 1.5").span().text(), "!!int 1.5");
}

// No content at all loads as null, and a closing "..." does not count as another document.
// Anything that starts a second document is an error, even a bare "---" with nothing after it.
TEST(YamlLoader, LoadsExactlyOneDocument) {
  EXPECT_TRUE(loadYaml("").isNull());
  EXPECT_TRUE(loadYaml("# only a comment\n").isNull());
  EXPECT_TRUE(loadYaml("---").isNull());
  EXPECT_TRUE(loadYaml("--- \n...\n").isNull());
  EXPECT_EQ(loadYaml("a: 1\n...\n")["a"].asInt(), 1);

  // An empty document still has a span, here the whole text: two spaces and a line break give
  // offsets 0 to 3.
  const auto empty = loadYamlDocument("  \n");
  EXPECT_TRUE(empty.contents().isNull());
  EXPECT_EQ(empty.span().startOffset(), 0);
  EXPECT_EQ(empty.span().endOffset(), 3);

  EXPECT_EQ(testing::yamlErrorAt("a: 1\n---\nb: 2"), "Only expected one document. @ 2:1");
  EXPECT_EQ(testing::yamlErrorAt("a: 1\n---"), "Only expected one document. @ 2:1");
  // No marker is needed for a second document: once the root list is closed, the next node begins
  // one.
  EXPECT_EQ(testing::yamlErrorAt("[1]\n[2]"), "Only expected one document. @ 2:1");
}

TEST(YamlLoader, RefusesDuplicateKeysByDeepEquality) {
  const auto error = testing::yamlErrorOf("x: 1\nx: 2");
  EXPECT_EQ(std::string(error.what()),
            "Error on line 2, column 1: Duplicate mapping key.\n"
            "2 | x: 2\n"
            "  | ^");
  // Each pair is written differently or built separately but is equal by value: 1 and 1.0, two
  // NaNs, two lists with the same items. The last text uses a list and then an alias to it as
  // keys, so both keys are the very same node.
  for (const char* yaml : {"1: a\n1.0: b", ".nan: a\n.NaN: b", "~: a\nnull: b", "true: a\nTrue: b",
                           "[1, 2]: a\n[1, 2]: b", "{a: [1]}: x\n{a: [1.0]}: y", "? &k [1]\n: a\n? *k\n: b"}) {
    EXPECT_EQ(testing::yamlErrorOf(yaml).message(), "Duplicate mapping key.") << yaml;
  }
  // Text and number stay different keys, and so do lists with the same items in another order.
  EXPECT_EQ(loadYaml("1: a\n'1': b").size(), 2u);
  EXPECT_EQ(loadYaml("[1, 2]: a\n[2, 1]: b").size(), 2u);
  // A map with many keys indexes them; a duplicate far down is still found.
  std::string many;
  for (int i = 0; i < 200; ++i) many += testing::cat({"k", std::to_string(i), ": ", std::to_string(i), "\n"});
  EXPECT_EQ(loadYaml(many).size(), 200u);
  EXPECT_EQ(loadYaml(many)["k150"].asInt(), 150);
  EXPECT_EQ(testing::yamlErrorAt(many + "k3: x\n"), "Duplicate mapping key. @ 201:1");
}

TEST(YamlLoader, SharesAliasedNodesAndAllowsCycles) {
  const auto value = loadYaml("a: &x [1, 2]\nb: *x");
  // Comparing node pointers shows that the alias gives the same node and not an equal copy.
  EXPECT_EQ(value["a"].node(), value["b"].node());
  EXPECT_EQ(value["b"][1].asInt(), 2);

  // The alias stands inside the list it names, so the anchor must be known before its node is
  // complete. Printing stops when it meets the list again: the outer brackets are the list,
  // "[...]" is its first item.
  const auto cyclic = loadYaml("a: &x [*x]");
  EXPECT_EQ(cyclic["a"][0].node(), cyclic["a"].node());
  EXPECT_EQ(cyclic.toString(), "{a: [[...]]}");
  // A cyclic list as a key terminates too.
  const auto keyed = loadYaml("? &x [*x]\n: 1\n? [2]\n: 2");
  EXPECT_EQ(keyed.size(), 2u);

  // A later anchor of the same name replaces the earlier one.
  const auto renamed = loadYaml("- &a 1\n- *a\n- &a 2\n- *a");
  EXPECT_EQ(renamed[1].asInt(), 1);
  EXPECT_EQ(renamed[3].asInt(), 2);
}

TEST(YamlLoader, GivesPlainValuesAndNodesWithSpans) {
  const auto value = loadYaml("name: svc\nports:\n  - 80\n  - 443\n8080: http\ntrue: yes\nratio: 0.5\n");
  ASSERT_TRUE(value.isMap());
  EXPECT_EQ(value["name"].asString(), "svc");
  EXPECT_EQ(value["ports"].size(), 2u);
  EXPECT_EQ(value["ports"][1].asInt(), 443);
  // A missing key gives a null value, whereas an index past the end of a list throws, as checked
  // below.
  EXPECT_TRUE(value["missing"].isNull());
  EXPECT_EQ(value.get(loadYaml("8080")).asString(), "http");
  // Lookup by value follows the same number rule as duplicate keys, so 8080.0 finds the entry
  // written as 8080.
  EXPECT_EQ(value.get(loadYaml("8080.0")).asString(), "http");
  EXPECT_EQ(value.get(loadYaml("true")).asString(), "yes");
  EXPECT_TRUE(value["ratio"].isDouble());
  EXPECT_THROW((void)value["name"].asInt(), TypeError);
  EXPECT_THROW((void)value["ports"][2], RangeError);

  std::vector<std::string> keys;
  for (const auto& [key, item] : value.entries()) keys.push_back(key.toString());
  // Entries come back in the order of the text, so this comparison depends on order.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "ports", "8080", "true", "ratio"}));

  const auto& ports = value["ports"].node()->span();
  EXPECT_EQ(ports.start().line(), 2);
  EXPECT_EQ(ports.start().column(), 2);
  EXPECT_EQ(value["name"].node()->span().text(), "svc");

  // Plain membership compares numbers numerically and never matches NaN.
  const auto& map = value.asMap();
  EXPECT_TRUE(map.containsKey(*loadYaml("8080.0").node()));
  EXPECT_FALSE(map.containsKey(*loadYaml("'8080'").node()));
  EXPECT_FALSE(loadYaml(".nan: 1").asMap().containsKey(*loadYaml(".nan").node()));
  // find() compares deeply and so does find the NaN key that containsKey() misses.
  EXPECT_NE(loadYaml(".nan: 1").asMap().find(*loadYaml(".nan").node()), nullptr);
}

TEST(YamlLoader, ComparesValuesDeeply) {
  EXPECT_TRUE(deepEquals(loadYaml("[1, {a: 2}]"), loadYaml("[1.0, {a: 2.0}]")));
  EXPECT_TRUE(deepEquals(loadYaml("{a: 1, b: 2}"), loadYaml("{b: 2, a: 1}")));
  EXPECT_FALSE(deepEquals(loadYaml("[1, 2]"), loadYaml("[2, 1]")));
  EXPECT_FALSE(deepEquals(loadYaml("'1'"), loadYaml("1")));
  EXPECT_TRUE(deepEquals(loadYaml(".nan"), loadYaml(".NAN")));
  EXPECT_TRUE(deepEquals(loadYaml("&x [*x]"), loadYaml("&y [*y]")));
  // Both lists nest without end, but their cycles have different lengths, one list against two,
  // and that makes them unequal.
  EXPECT_FALSE(deepEquals(loadYaml("&x [*x]"), loadYaml("&y [[*y]]")));
  EXPECT_TRUE(deepEquals(loadYaml("~"), YamlValue()));
  // Values that are deeply equal must hash alike, or a hashed lookup would miss them. So 1 and 1.0
  // need one hash, and the order of map entries must not affect it.
  EXPECT_EQ(deepHashCode(loadYaml("[1, {a: 2}]")), deepHashCode(loadYaml("[1.0, {a: 2.0}]")));
  EXPECT_EQ(deepHashCode(loadYaml("{a: 1, b: 2}")), deepHashCode(loadYaml("{b: 2, a: 1}")));
}

TEST(YamlLoader, PrintsTextForms) {
  EXPECT_EQ(loadYamlDocument("a: [1, 2.0, x]\nb: {c: ~, d: true}").toString(),
            "{a: [1, 2.0, x], b: {c: null, d: true}}");
  // A whole double keeps its ".0" in the text above, while 1e21 is printed with an exponent.
  EXPECT_EQ(loadYaml("[.inf, -.inf, .nan, 0.5, 1e21]").toString(), "[Infinity, -Infinity, NaN, 0.5, 1e+21]");
}

// Texts are views into the load's copy of the source or into its arena; a
// value taken out of a document keeps them alive after the caller's text and
// the document are gone (AddressSanitizer catches a view that does not).
TEST(YamlLoader, TextsOutliveTheDocumentAndTheCallersText) {
  struct Case {
    const char* yaml;
    const char* text;
  };
  // The cases mix text that stands in the source as it is with text that has to be built, such as
  // "it's" from a doubled quote or lines joined by folding.
  const Case cases[] = {
      {"k: plain text", "plain text"},
      {"k: 'it''s'", "it's"},
      {"k: \"tab\\there\"", "tab\there"},
      {"k: folded\n  over lines", "folded over lines"},
      {"k: |\n  one\n  two\n", "one\ntwo\n"},
      {"k: !local value", "!local value"},
      {"&anchor k: *anchor", "k"},
  };
  for (const auto& c : cases) {
    // Declared outside the block so that it outlives the text, the document and the root value.
    YamlValue kept;
    {
      // The text is on the heap so that its memory is really freed at the end of the block.
      auto text = std::make_unique<std::string>(c.yaml);
      const auto document = loadYamlDocument(*text);
      const auto root = document.contents();
      kept = root.entries().front().second;
      // Overwrite before freeing, so that a view into the caller's text would
      // also read wrong bytes.
      std::fill(text->begin(), text->end(), 'x');
    }
    EXPECT_EQ(kept.asString(), c.text) << c.yaml;
  }
}

}  // namespace
}  // namespace tandrel
