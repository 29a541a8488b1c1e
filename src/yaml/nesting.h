#pragma once

// Bounds of the YAML reader on outside input.

#include <cstddef>

namespace tandrel::yaml {

// Collections may nest this deep (in the text, and through aliases when a
// loaded value is walked); one level more fails with "Nesting too deep.".
inline constexpr std::size_t kMaxNestingDepth = 512;
inline constexpr const char* kNestingTooDeep = "Nesting too deep.";

// Walking a loaded value through aliases may visit this many nodes beyond the
// document's own before it fails with "Alias expansion too large.".
inline constexpr std::size_t kMaxAliasExpansion = 1'000'000;
inline constexpr const char* kAliasExpansionTooLarge = "Alias expansion too large.";

}  // namespace tandrel::yaml
