#pragma once

// The text form of a scalar value: "null", "true", 12, 1.0, 0.5, NaN,
// Infinity, or the text itself.

#include "yaml/yaml_node.h"

#include <string>

namespace tandrel::yaml {

[[nodiscard]] std::string scalarText(const YamlScalarValue& value);

}  // namespace tandrel::yaml
