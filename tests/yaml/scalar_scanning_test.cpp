/*
 * Checks how the characters of a scalar become its text, for plain, quoted and block style:
 * folding of line breaks, escapes, indentation and trailing breaks. Each case loads a small
 * document and textOf() picks out its one scalar, so the tests see the text as a user of the
 * loader gets it. The last test covers the refused forms, with their positions and spans.
 */
#include "yaml_test_helpers.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// The text under "k" of a one-entry mapping, or of the whole document.
std::string textOf(const std::string& yaml) {
  auto value = loadYaml(yaml);
  // The two steps run in this order so that a mapping entry, a list item and a bare root scalar
  // can all be used as cases.
  if (value.isMap()) value = value["k"];
  if (value.isList()) value = value[0];
  // Copied into a string, because the value that keeps the characters alive ends with this
  // function.
  return std::string(value.asString());
}

TEST(YamlScalarScanning, FoldsPlainScalars) {
  struct Case {
    const char* yaml;
    const char* text;
  };
  // One line break folds to a space; with more, the first is dropped and the rest are kept, so
  // three breaks give two. A "#" begins a comment only after a space, and a ":" inside a word is
  // ordinary text.
  const Case cases[] = {
      {"k: a\n  b", "a b"},
      {"k: a\n\n  b", "a\nb"},
      {"k: a\n\n\n  b", "a\n\nb"},
      {"k: a #c", "a"},
      {"k: a:b", "a:b"},
      {"k: a#b", "a#b"},
      {"k: a  ", "a"},
      {"k: a  b", "a  b"},
      {"[a\nb]", "a b"},
      {"k: a\r\n  b\r\n\r\n  c", "a b\nc"},
      {"k: x\xC2\x85y", "x\xC2\x85y"},  // next line is an ordinary character
  };
  for (const auto& c : cases) EXPECT_EQ(textOf(c.yaml), c.text) << c.yaml;
}

TEST(YamlScalarScanning, ReadsQuotedScalarsWithEscapesAndFolding) {
  struct Case {
    const char* yaml;
    std::string text;
  };
  // The expected text is a std::string because one result starts with a NUL, where a C string
  // would end; its length of 11 is given for the same reason. A backslash before a line break
  // joins the lines without a space, but a space in front of the backslash is kept.
  const Case cases[] = {
      {"k: 'it''s'", "it's"},
      {"k: 'a\\nb'", "a\\nb"},
      {"k: \"a\\tb\"", "a\tb"},
      {"k: \"\\x41\"", "A"},
      {"k: \"\\u00e9\"", "\xC3\xA9"},
      {"k: \"\\U0001F600\"", "\xF0\x9F\x98\x80"},
      {"k: \"\\0\\a\\b\\v\\f\\r\\e\\ \\\"\\/\\\\\"", std::string("\0\a\b\v\f\r\x1B \"/\\", 11)},
      {"k: \"\\N\\_\\L\\P\"", "\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9"},
      {"k: \"a\n  b\"", "a b"},
      {"k: \"a\n\n  b\"", "a\nb"},
      {"k: \"a\\\n  b\"", "ab"},
      {"k: \"a \\\n  b\"", "a b"},
      {"k: 'a  \n  b'", "a b"},
      {"k: \"a\t\"", "a\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(textOf(c.yaml), c.text) << c.yaml;
  EXPECT_EQ(textOf("k: \"\\0\""), std::string(1, '\0'));
}

TEST(YamlScalarScanning, ReadsBlockScalars) {
  struct Case {
    const char* yaml;
    const char* text;
  };
  // By default one final line break is kept, "-" removes it and "+" keeps all of them. A digit
  // fixes the indentation: with 2, a line indented by three spaces keeps one. In a folded scalar
  // the breaks around a deeper line are not folded. Text that ends without a line break does not
  // gain one.
  const Case cases[] = {
      {"k: |\n  a\n  b\n", "a\nb\n"},
      {"k: |-\n  a\n", "a"},
      {"k: |+\n  a\n\n", "a\n\n"},
      {"k: >\n  a\n  b\n\n  c\n", "a b\nc\n"},
      {"k: >\n  a\n   b\n  c\n", "a\n b\nc\n"},
      {"k: |2\n   a\n", " a\n"},
      {"k: |-2\n   a\n", " a"},
      {"k: |2-\n   a\n", " a"},
      {"k: | # note\n  a", "a"},
      {"k: |\n  a", "a"},
      {"k: |\n\n  a\n", "\na\n"},
      {"k: >\n\n  a\n  b\n", "\na b\n"},
      {"k: |\n  a\n\n\n", "a\n"},
      {"k: |+\n  a\n\n\n", "a\n\n\n"},
      {"- |\n a\n- b", "a\n"},
      // Content at column 0 of a root scalar; a deeper line keeps its spaces.
      {"--- |\nfoo\n  bar\n", "foo\n  bar\n"},
      {"--- >\nline1\nline2\n", "line1 line2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(textOf(c.yaml), c.text) << c.yaml;
}

TEST(YamlScalarScanning, ReportsScalarErrors) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  // A bad escape is reported at its backslash, column 5 after the key and the quote, but input
  // that ends within the hex digits is reported at the end, column 8. D800 is a surrogate and
  // 110000 lies past the last Unicode code point, so neither is a character.
  const Case cases[] = {
      {"k: a\n\tb", "Expected a space but found a tab. @ 2:1"},
      {"k: a\n\tb:c d", "Expected a space but found a tab. @ 2:1"},
      {"k: \"\\q\"", "Unknown escape character. @ 1:5"},
      {"k: \"\\", "Unknown escape character. @ 1:5"},
      {"k: \"\\x4g\"", "Expected 2-digit hexidecimal number. @ 1:5"},
      {"k: \"\\u12\"", "Expected 4-digit hexidecimal number. @ 1:5"},
      {"k: \"\\x4", "expected more input. @ 1:8"},
      {"k: \"\\uD800\"", "Invalid Unicode character escape code. @ 1:5"},
      {"k: \"\\U00110000\"", "Invalid Unicode character escape code. @ 1:5"},
      {"'a", "Unexpected end of file. @ 1:3"},
      {"\"a\n---\n", "Unexpected document indicator. @ 2:1"},
      {"'a\n...\n", "Unexpected document indicator. @ 2:1"},
      {"k: |0", "0 may not be used as an indentation indicator. @ 1:4"},
      {"k: | x", "Expected comment or line break. @ 1:6"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::yamlErrorAt(c.yaml), c.error) << c.yaml;

  const auto hex = testing::yamlErrorOf("k: \"\\x4g\"");
  // The span covers the escape with all its expected digits, including the "g" that is not one.
  EXPECT_EQ(hex.span().text(), "\\x4g");
  const auto indicator = testing::yamlErrorOf("k: |0");
  EXPECT_EQ(indicator.span().text(), "|");
  const auto escape = testing::yamlErrorOf("k: \"\\uD800\"");
  EXPECT_EQ(escape.span().text(), "\\uD800");
}

}  // namespace
}  // namespace tandrel
