#pragma once

// Small helpers shared by the YAML tests.

#include "yaml/load_yaml.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace tandrel::testing {

// The pieces joined (instead of "literal" + std::string chains, which GCC 12
// warns about in optimised builds).
inline std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (auto piece : pieces) out.append(piece);
  return out;
}

// The error a load of `yaml` fails with; fails the test when it loads.
inline YamlException yamlErrorOf(const std::string& yaml) {
  try {
    (void)loadYaml(yaml);
  } catch (const YamlException& e) {
    return e;
  }
  ADD_FAILURE() << "loaded without error: " << yaml;
  return YamlException("(none)", SourceSpan(std::make_shared<SourceFile>(""), 0, 0));
}

// "message @ line:column" of the error, both counted from 1.
inline std::string yamlErrorAt(const std::string& yaml) {
  try {
    (void)loadYaml(yaml);
  } catch (const YamlException& e) {
    const auto start = e.span().start();
    return e.message() + " @ " + std::to_string(start.line() + 1) + ":" +
           std::to_string(start.column() + 1);
  } catch (const std::exception& e) {
    return std::string("other error: ") + e.what();
  }
  return "no error";
}

}  // namespace tandrel::testing
