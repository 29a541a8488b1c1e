#pragma once

// The parser's events for a text in the yaml-test-suite's tree notation:
// "+STR", "+DOC ---", "+MAP {} &a <tag>", "=VAL :plain", "=ALI *a", ...
// one per line, without indentation.

#include <string>
#include <string_view>

namespace tandrel::testing {

[[nodiscard]] std::string eventTree(std::string_view yaml);

// Drops the indentation of each line, so that trees compare by content.
[[nodiscard]] std::string normalizeTree(std::string_view tree);

}  // namespace tandrel::testing
