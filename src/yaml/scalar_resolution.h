#pragma once

// Resolution of scalar text into null, booleans, numbers and text.

#include "yaml/yaml_node.h"

#include <optional>
#include <string_view>

namespace tandrel::yaml {

// The value of an untagged plain scalar, or none when it is text.
[[nodiscard]] std::optional<YamlScalarValue> tryParseScalar(std::string_view text);
// null for "", "~", "null", "Null", "NULL"; otherwise none.
[[nodiscard]] std::optional<YamlScalarValue> parseNull(std::string_view text);
// The six spellings of true and false; otherwise none.
[[nodiscard]] std::optional<YamlScalarValue> parseBool(std::string_view text);
// An integer or a double by the number rules, or none.
[[nodiscard]] std::optional<YamlScalarValue> parseNumber(std::string_view text, bool allowInt,
                                                         bool allowFloat);

}  // namespace tandrel::yaml
