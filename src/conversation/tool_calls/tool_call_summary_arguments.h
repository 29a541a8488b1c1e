#pragma once

// Readers of a tool call's arguments, which agents send in any shape: values
// of unexpected types simply give none.

#include "core/json.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tandrel::chat {

// Argument keys in lower case.
using ArgumentKeys = std::span<const std::string_view>;

// A text found under one of the keys (lower case), at any depth: a map's
// entries whose key, trimmed and lowercased, is wanted are searched first,
// in entry order, then its other entries for wanted keys further down; a
// list's elements in order. A text counts only inside a wanted entry, where
// the first text that is not blank is taken as it is (untrimmed). Text
// under other keys is never taken for what was asked: a patch operation
// without a "diff" has no diff, whatever its "type" says.
//
// `value` itself counts as inside a wanted entry when it is a text. Walks
// without recursion, so any nesting depth is safe; visits each value once.
[[nodiscard]] std::optional<std::string_view> nestedStringArgument(const Json& value, ArgumentKeys keys);
[[nodiscard]] inline std::optional<std::string_view> nestedStringArgument(
    const Json& value, std::initializer_list<std::string_view> keys) {
  return nestedStringArgument(value, ArgumentKeys(keys.begin(), keys.size()));
}

// The first of the keys whose value is a text that is not blank, trimmed
// and with every run of white space written as one space. A non-map gives
// none.
[[nodiscard]] std::optional<std::string> stringArgument(const Json& arguments, ArgumentKeys keys);
[[nodiscard]] inline std::optional<std::string> stringArgument(const Json& arguments,
                                                               std::initializer_list<std::string_view> keys) {
  return stringArgument(arguments, ArgumentKeys(keys.begin(), keys.size()));
}

}  // namespace tandrel::chat
