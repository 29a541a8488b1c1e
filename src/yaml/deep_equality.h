#pragma once

// Deep equality and hashing of YAML nodes, which make mapping keys compare
// by content. Comparing walks aliases, so it is bounded: nesting deeper than
// kMaxNestingDepth fails with "Nesting too deep.", and more collection
// comparisons than the budget with "Alias expansion too large.".

#include "yaml/nesting.h"
#include "yaml/yaml_node.h"

#include <string_view>
#include <vector>

namespace tandrel::yaml {

[[nodiscard]] std::uint64_t stringHash(std::string_view text);
[[nodiscard]] std::uint64_t scalarHash(const YamlScalarValue& value);
// Consistent with DeepEquals; looks only a few levels deep, so that it stays
// cheap on aliased and cyclic keys.
[[nodiscard]] std::uint64_t deepHash(const YamlNode& node);
// Numbers numerically (NaN equal to nothing), text by content, collections
// only when the very same node.
[[nodiscard]] bool plainEquals(const YamlNode& a, const YamlNode& b);
// Numbers numerically with NaN equal to NaN; other scalars by kind and value.
[[nodiscard]] bool scalarDeepEquals(const YamlScalarValue& a, const YamlScalarValue& b);

class DeepEquals final {
public:
  explicit DeepEquals(std::size_t budget = kMaxAliasExpansion) : budget_(budget) {}

  bool operator()(const YamlNode& a, const YamlNode& b);

private:
  bool compare(const YamlNode& a, const YamlNode& b);
  bool compareCollections(const YamlNode& a, const YamlNode& b);

  std::vector<const YamlNode*> left_;
  std::vector<const YamlNode*> right_;
  std::size_t budget_;
};

}  // namespace tandrel::yaml
