#pragma once

// The warning hook of the YAML reader: one process-wide setting that gets
// the reader's warnings (an unknown directive, a YAML version above 1.2).
// By default warnings are dropped.

#include "yaml/source_span.h"

#include <functional>
#include <optional>
#include <string>

namespace tandrel {

using YamlWarningCallback =
    std::function<void(const std::string& message, const std::optional<SourceSpan>& span)>;

// Installs `callback` (an empty one restores the default) and returns the
// previous hook. Install it before loads start; it is not guarded.
YamlWarningCallback setYamlWarningCallback(YamlWarningCallback callback);

namespace yaml {
void warn(const std::string& message, const std::optional<SourceSpan>& span);
}  // namespace yaml

}  // namespace tandrel
