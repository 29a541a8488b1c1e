/*
 * Holds one callback for the process and passes each warning to it, doing nothing while it is
 * empty.
 */
#include "yaml/yaml_warning.h"

namespace tandrel {
namespace {

// Created on first use, so it is ready even during static initialization.
YamlWarningCallback& hook() {
  static YamlWarningCallback callback;
  return callback;
}

}  // namespace

YamlWarningCallback setYamlWarningCallback(YamlWarningCallback callback) {
  auto previous = std::move(hook());
  hook() = std::move(callback);
  return previous;
}

void yaml::warn(const std::string& message, const std::optional<SourceSpan>& span) {
  if (const auto& callback = hook()) callback(message, span);
}

}  // namespace tandrel
