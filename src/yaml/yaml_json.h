#pragma once

// A loaded document as JSON, with aliases expanded under bounds (see
// loadYamlAsJson).

#include "core/json.h"
#include "yaml/yaml_node.h"

namespace tandrel::yaml {

[[nodiscard]] Json toJson(const YamlDocument& document);

}  // namespace tandrel::yaml
