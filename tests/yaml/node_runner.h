#pragma once

// Runs a node script of this folder (with the test peers of tests/node_modules)
// and collects what it prints.

#include <string>
#include <vector>

namespace tandrel::testing {

struct NodeResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `node <tests/yaml/script> args...` with `input` on standard input.
[[nodiscard]] NodeResult runNodeScript(const std::string& script, const std::vector<std::string>& args = {},
                                       const std::string& input = {});

// Runs a program of the build tree with `input` on standard input.
[[nodiscard]] NodeResult runProgram(const std::string& program, const std::vector<std::string>& args,
                                    const std::string& input = {});

}  // namespace tandrel::testing
