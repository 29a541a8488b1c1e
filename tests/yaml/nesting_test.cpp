// Nesting and alias depth are bounded, so that hostile input fails with a
// YamlException instead of exhausting the stack.

#include "yaml_test_helpers.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

std::string flowNesting(int depth) { return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'); }

std::string blockNesting(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += std::string(std::size_t(i), ' ') + "k:\n";
  return out;
}

TEST(YamlNesting, AllowsFiveHundredTwelveLevels) {
  EXPECT_TRUE(loadYaml(flowNesting(512)).isList());
  EXPECT_TRUE(loadYaml(blockNesting(512)).isMap());
  EXPECT_TRUE(loadYamlAsJson(flowNesting(512)).is_array());
}

TEST(YamlNesting, RefusesDeeperNestingInTheText) {
  for (const auto& yaml : {flowNesting(513), blockNesting(513), std::string(100000, '['),
                           std::string(100000, '{')}) {
    EXPECT_EQ(testing::yamlErrorOf(yaml).message(), "Nesting too deep.") << yaml.substr(0, 20);
  }
  // A mix of block and flow levels counts them all.
  std::string mixed = blockNesting(300);
  mixed += std::string(300, ' ') + "k: " + flowNesting(300) + "\n";
  EXPECT_EQ(testing::yamlErrorOf(mixed).message(), "Nesting too deep.");
}

// a0: &a0 [x], a1: &a1 [*a0], ...: every level one alias deeper.
std::string aliasChain(int depth) {
  std::string out = "a0: &a0 [x]\n";
  for (int i = 1; i < depth; ++i) {
    out += testing::cat({"a", std::to_string(i), ": &a", std::to_string(i), " [*a", std::to_string(i - 1), "]\n"});
  }
  return out;
}

TEST(YamlNesting, RefusesAliasChainsDeeperThanTheLimitWhenWalked) {
  const auto chain = aliasChain(2000);
  EXPECT_EQ(loadYaml(chain).size(), 2000u);
  try {
    (void)loadYamlAsJson(chain);
    FAIL() << "converted";
  } catch (const YamlException& e) {
    EXPECT_EQ(e.message(), "Nesting too deep.");
  }
  // Two distinct deep chains as keys make the duplicate test walk them.
  std::string keys = aliasChain(2000);
  keys += "b0: &b0 [x]\n";
  for (int i = 1; i < 2000; ++i) {
    keys += testing::cat({"b", std::to_string(i), ": &b", std::to_string(i), " [*b", std::to_string(i - 1), "]\n"});
  }
  keys += "? *a1999\n: 1\n? *b1999\n: 2\n";
  EXPECT_EQ(testing::yamlErrorOf(keys).message(), "Nesting too deep.");
}

}  // namespace
}  // namespace tandrel
