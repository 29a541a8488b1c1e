/*
 * Checks the lowest stage, which turns characters into tokens, including those that have no
 * character of their own, such as block starts, block ends and inserted keys. tokenTypes() scans a
 * whole text into one line of token names for the tables; other tests call scan() step by step to
 * look at values and spans. The stream start is the first token, which is why those tests discard
 * one before the token they want. Errors are provoked through the loader, and the warning hook is
 * swapped in and put back around the test that needs it.
 */
#include "yaml_test_helpers.h"

#include "core/errors.h"
#include "yaml/scanner.h"
#include "yaml/yaml_warning.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using yaml::Scanner;
using yaml::Token;
using yaml::TokenType;

Scanner scannerFor(const std::string& text) { return Scanner(std::make_shared<SourceFile>(text)); }

// The token types of the whole text, by name, space separated (stream start
// and end left out).
std::string tokenTypes(const std::string& text) {
  auto scanner = scannerFor(text);
  std::string out;
  while (true) {
    const auto token = scanner.scan();
    if (token.type == TokenType::streamStart) continue;
    // The loop has to stop here, since scanning past the stream end throws a StateError.
    if (token.type == TokenType::streamEnd) break;
    if (!out.empty()) out += ' ';
    out += yaml::tokenTypeName(token.type);
    // Only scalars show their value, so an alias appears in the tables as a bare "alias".
    if (token.type == TokenType::scalar) out.append("(").append(token.value).append(")");
  }
  return out;
}

TEST(YamlScanner, TurnsIndentationAndSimpleKeysIntoTokens) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  // After a quoted key or a closed flow collection the ":" needs no space, whereas "{a:1}" is one
  // plain scalar. "{: b}" yields a key token with no node after it. A byte order mark is skipped
  // at the start of a line. The literals are split after it because a following "a" or "b" would
  // be read as another hex digit of the escape.
  const Case cases[] = {
      {"a: 1", "blockMappingStart key scalar(a) value scalar(1) blockEnd"},
      {"- a\n- b", "blockSequenceStart blockEntry scalar(a) blockEntry scalar(b) blockEnd"},
      // The "-" at the mapping's own indentation opens no block sequence.
      {"key:\n- a", "blockMappingStart key scalar(key) value blockEntry scalar(a) blockEnd"},
      {"a:\t1", "blockMappingStart key scalar(a) value scalar(1) blockEnd"},
      {"\ta: 1", "blockMappingStart key scalar(a) value scalar(1) blockEnd"},
      {"{\"a\":1}", "flowMappingStart key scalar(a) value scalar(1) flowMappingEnd"},
      {"{[a]:1}", "flowMappingStart key flowSequenceStart scalar(a) flowSequenceEnd value scalar(1) flowMappingEnd"},
      {"{a:1}", "flowMappingStart scalar(a:1) flowMappingEnd"},
      {"{: b}", "flowMappingStart key value scalar(b) flowMappingEnd"},
      {"[-1, ?x, :x, a#b]",
       "flowSequenceStart scalar(-1) flowEntry scalar(?x) flowEntry scalar(:x) flowEntry scalar(a#b) flowSequenceEnd"},
      {"a #b", "scalar(a)"},
      {"*a]", "alias flowSequenceEnd"},
      {"? a\n: b", "blockMappingStart key scalar(a) value scalar(b) blockEnd"},
      {"--- x\n...", "documentStart scalar(x) documentEnd"},
      {"\xEF\xBB\xBF" "a\n\xEF\xBB\xBF" "- b", "scalar(a) blockSequenceStart blockEntry scalar(b) blockEnd"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenTypes(c.text), c.tokens) << c.text;
}

// That "&a !t k" is a key becomes clear only at the ":", when the anchor, tag and scalar have
// already been scanned. The mapping start and the key therefore go in front of all three.
TEST(YamlScanner, InsertsTheKeyInFrontOfTheTokensAlreadyScanned) {
  auto scanner = scannerFor("&a !t k: v");
  std::vector<Token> tokens;
  while (tokens.empty() || tokens.back().type != TokenType::streamEnd) tokens.push_back(scanner.scan());
  // The ten are stream start, mapping start, key, anchor, tag, the scalar k, value, the scalar v,
  // block end and stream end.
  ASSERT_EQ(tokens.size(), 10u);
  EXPECT_EQ(tokens[1].type, TokenType::blockMappingStart);
  EXPECT_EQ(tokens[2].type, TokenType::key);
  // The inserted key takes up no text: its span is an empty point where the anchor begins.
  EXPECT_EQ(tokens[2].span, yaml::Span::point(0));
  EXPECT_EQ(tokens[3].type, TokenType::anchor);
  EXPECT_EQ(tokens[3].value, "a");
  EXPECT_EQ(tokens[4].type, TokenType::tag);
  EXPECT_EQ(tokens[5].value, "k");
  EXPECT_EQ(tokens[5].span, (yaml::Span{6, 7}));
  EXPECT_EQ(tokens[6].type, TokenType::value);
  EXPECT_EQ(tokens[2].toString(), "TokenType.key");

  // Once the stream end has been handed out, peek() answers with null while scan() throws.
  EXPECT_EQ(scanner.peek(), nullptr);
  EXPECT_THROW((void)scanner.scan(), StateError);
}

TEST(YamlScanner, ReadsTagsAnchorsAndDirectives) {
  struct Case {
    const char* text;
    // No handle and an empty handle are different results: a lone "!" has none, while the verbatim
    // form "!<...>" has an empty one.
    std::optional<std::string> handle;
    const char* suffix;
  };
  const Case cases[] = {
      {"!foo bar", "!", "foo"},
      {"!!str x", "!!", "str"},
      {"! x", std::nullopt, "!"},
      {"!<tag:a,b> x", "", "tag:a,b"},
      {"!a%20b x", "!", "a b"},
      {"!e!x%C3%A9 1", "!e!", "x\xC3\xA9"},
      {"!my_tag x", "!", "my"},
  };
  // The suffix is compared after its percent escapes are decoded, so "%C3%A9" has become the two
  // UTF-8 bytes of one letter.
  for (const auto& c : cases) {
    auto scanner = scannerFor(c.text);
    (void)scanner.scan();
    const auto tag = scanner.scan();
    ASSERT_EQ(tag.type, TokenType::tag) << c.text;
    EXPECT_EQ(tag.handle, c.handle) << c.text;
    EXPECT_EQ(tag.value, c.suffix) << c.text;
  }

  auto directives = scannerFor("%YAML 1.2\n%TAG !e! tag:example.com,2000:\n---");
  (void)directives.scan();
  const auto version = directives.scan();
  EXPECT_EQ(version.type, TokenType::versionDirective);
  EXPECT_EQ(version.major, 1);
  EXPECT_EQ(version.minor, 2);
  const auto tag = directives.scan();
  EXPECT_EQ(tag.type, TokenType::tagDirective);
  EXPECT_EQ(tag.handle, "!e!");
  EXPECT_EQ(tag.value, "tag:example.com,2000:");
  EXPECT_EQ(directives.scan().type, TokenType::documentStart);
}

TEST(YamlScanner, SendsUnknownDirectivesToTheWarningHook) {
  std::vector<std::string> warnings;
  // The callback writes to the local vector, so it must be replaced before the vector goes away.
  // It adds the text of the span, when there is one, to show which part of the line the warning
  // points at.
  auto previous = setYamlWarningCallback([&](const std::string& message, const std::optional<SourceSpan>& span) {
    warnings.push_back(message + (span ? " " + span->text() : ""));
  });
  EXPECT_EQ(tokenTypes("%FOO bar\n--- x"), "documentStart scalar(x)");
  (void)setYamlWarningCallback(std::move(previous));
  // The span covers the directive's name with its "%", not its parameters.
  EXPECT_EQ(warnings, std::vector<std::string>{"Warning: unknown directive. %FOO"});
  // Without a hook the warning is dropped.
  EXPECT_EQ(tokenTypes("%FOO bar\n--- x"), "documentStart scalar(x)");
}

TEST(YamlScanner, ReportsErrorsWithTheirPositions) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a:\n\tb: 1", "Tab characters are not allowed as indentation. @ 2:1"},
      // After a plain scalar too, when the tab indents what reads as the next
      // mapping entry (a tab in a plain scalar's own continuation keeps its
      // own text, see the scalar tests).
      {"a: 1\n\tb: 2", "Tab characters are not allowed as indentation. @ 2:1"},
      {"a: 1\n\tb:", "Tab characters are not allowed as indentation. @ 2:1"},
      {"a: b: c", "Mapping values are not allowed here. Did you miss a colon earlier? @ 1:5"},
      {"x: 1\ny", "Could not find expected ':' for simple key. @ 2:1"},
      {"x: 1\ny\n", "Expected ':'. @ 3:1"},
      {"a: - b", "Block sequence entries are not allowed here. @ 1:4"},
      {"a: ? b", "Mapping keys are not allowed here. @ 1:4"},
      {"@a", "Unexpected character. @ 1:1"},
      {"[a, |b]", "Unexpected character. @ 1:5"},
      {"a: \xEF\xBB\xBF" "b", "Unexpected character. @ 1:4"},
      {"%YAML 1.2 x\n--- a", "Expected comment or line break after directive. @ 1:1"},
      {"%TAG !e tag:x\n--- a", "expected \"!\". @ 1:8"},
      {"%YAML x\n--- a", "Expected version number. @ 1:7"},
      {"%YAML 1\n--- a", "expected \".\". @ 1:8"},
      {"%TAG !e!tag:x\n--- a", "Expected whitespace. @ 1:9"},
      {"% a\n--- a", "Expected directive name. @ 1:2"},
      {"%YA\x01ML 1.2", "Unexpected character in directive name. @ 1:4"},
      {"&a[1]", "Expected alphanumeric character. @ 1:3"},
      {"&", "Expected alphanumeric character. @ 1:2"},
      {"!<tag:a x", "expected \">\". @ 1:8"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::yamlErrorAt(c.text), c.error) << c.text;
}

// These failures come from decoding a tag or a number and have error types of their own: "zz" is
// not hexadecimal, "%C3" alone is half a character, and the version number is too large for a
// 64-bit integer.
TEST(YamlScanner, MalformedPercentEscapesInTagsAreArgumentErrors) {
  EXPECT_THROW((void)loadYaml("!a%zz x"), ArgumentError);
  EXPECT_THROW((void)loadYaml("!a%C3 x"), ArgumentError);  // not UTF-8
  EXPECT_THROW((void)loadYaml("%YAML 99999999999999999999.1\n--- a"), FormatError);
}

// In the first case the two characters take three units, and the colon and the space bring it to
// five, so "@" is at column 6.
TEST(YamlScanner, CountsPositionsInUtf16CodeUnits) {
  // "é" is one unit, "😀" two; a lone carriage return ends a line, CR LF once.
  EXPECT_EQ(testing::yamlErrorAt("\xC3\xA9\xF0\x9F\x98\x80: @"), "Unexpected character. @ 1:6");
  EXPECT_EQ(testing::yamlErrorAt("a: 1\rb: 2\r\n@"), "Unexpected character. @ 3:1");
  auto scanner = scannerFor("\xF0\x9F\x98\x80: x");
  (void)scanner.scan();
  (void)scanner.scan();
  (void)scanner.scan();
  // The three tokens skipped above are the stream start, the mapping start and the inserted key.
  const auto key = scanner.scan();
  EXPECT_EQ(key.value, "\xF0\x9F\x98\x80");
  // The key is four bytes long in UTF-8, but its span counts two units.
  EXPECT_EQ(key.span, (yaml::Span{0, 2}));
}

TEST(YamlScanner, RefusesTextThatIsNotUtf8) {
  // The byte C3 announces a second byte that 28 cannot be. The error is placed at the C3, offset
  // 3, and the excerpt shows the replacement character, EF BF BD in UTF-8, in place of the bad
  // byte.
  const auto error = testing::yamlErrorOf("a: \xC3\x28");
  EXPECT_EQ(error.message(), "Invalid UTF-8.");
  EXPECT_EQ(error.span().startOffset(), 3);
  // The excerpt stays readable UTF-8.
  EXPECT_NE(std::string(error.what()).find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
}  // namespace tandrel
