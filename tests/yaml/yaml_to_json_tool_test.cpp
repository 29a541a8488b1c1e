// The yaml_to_json test tool: a file or standard input in, one line of JSON
// out, or the error's text and exit status 1.

#include "node_runner.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tandrel {
namespace {

std::string toolPath() { return testing::binaryDir() + "/tests/tools/yaml_to_json/yaml_to_json"; }

TEST(YamlToJsonTool, PrintsOneLineOfJsonForStandardInputOrAFile) {
  const auto fromInput = testing::runProgram(toolPath(), {}, "b: [1, x]\na: {c: ~}\n");
  EXPECT_EQ(fromInput.exitCode, 0) << fromInput.err;
  EXPECT_EQ(fromInput.out, "{\"b\":[1,\"x\"],\"a\":{\"c\":null}}\n");

  testing::TempDir dir;
  {
    std::ofstream file(dir.file("in.yaml"), std::ios::binary);
    file << "- \xC3\xA9\n- 2.5\n";
  }
  const auto fromFile = testing::runProgram(toolPath(), {dir.file("in.yaml")});
  EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, "[\"\xC3\xA9\",2.5]\n");
}

TEST(YamlToJsonTool, ExitsWithTheErrorTextWhenLoadingFails) {
  const auto result = testing::runProgram(toolPath(), {}, "x: 1\nx: 2\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error on line 2, column 1: Duplicate mapping key.\n2 | x: 2\n  | ^\n");
}

}  // namespace
}  // namespace tandrel
