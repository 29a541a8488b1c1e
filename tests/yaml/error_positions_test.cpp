// Checks where errors are reported against an independent reader, the npm
// "yaml" package, on broken documents where both place the error at the same
// point (the messages are each reader's own).

#include "node_runner.h"
#include "yaml_test_helpers.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

TEST(YamlErrorPositions, MatchTheNpmYamlPackage) {
  const std::vector<std::string> documents = {
      "a: 1\n\tb: 2\n",                      // tab in indentation
      "x: 1\nx: 2\n",                        // duplicate key
      "x: 1\r\nx: 2\r\n",                    // the same with CR LF
      "\xC3\xA9: 1\n\xC3\xA9: 2\n",          // the same after non-ASCII keys
      "k: 'abc\n",                           // unterminated quote
      "- 'a'\n- 'b\n",                       // unterminated quote, later line
      "k: \"a\\qb\"\n",                      // bad escape
      "k: \"\xF0\x9F\x98\x80\\q\"\n",        // bad escape after a two-unit character
      "k: \"\\x4g\"\n",                      // bad hex escape
      "[a, b\n",                             // unclosed flow sequence
      "key: [1, 2\n",                        // unclosed flow sequence in a mapping
      "- a\n- [b, \xF0\x9F\x98\x80\xF0\x9F\x98\x80, c\n",  // the same after two-unit characters
      "{a: 1 [b]}\n",                        // missing comma in a flow mapping
      "{\xF0\x9F\x98\x80: 1 [b]}\n",         // the same after a two-unit character
      "a: 'x'y\n",                           // content after a quoted value
      "a: 1\n---\nb: 2\n",                   // a second document
  };
  const auto result = testing::runNodeScript("error_positions.mjs", {}, nlohmann::json(documents).dump());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto expected = nlohmann::json::parse(result.out);
  ASSERT_EQ(expected.size(), documents.size());

  for (std::size_t i = 0; i < documents.size(); ++i) {
    ASSERT_FALSE(expected[i].is_null()) << "npm yaml accepts " << documents[i];
    const auto error = testing::yamlErrorOf(documents[i]);
    const auto start = error.span().start();
    EXPECT_EQ(start.line() + 1, expected[i]["line"].get<int>()) << documents[i] << error.what();
    EXPECT_EQ(start.column() + 1, expected[i]["col"].get<int>()) << documents[i] << error.what();
    EXPECT_EQ(start.offset(), expected[i]["offset"].get<int>()) << documents[i] << error.what();
  }
}

}  // namespace
}  // namespace tandrel
