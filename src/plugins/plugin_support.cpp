/*
 * Checks and converts the arguments of a method call, so that handlers can rely on a map and on
 * QString values.
 */
#include "plugins/plugin_support.h"

#include "core/errors.h"

namespace tandrel::plugins {

const Json& argumentMap(const engine::MethodCall& call) {
  if (!call.arguments.is_object()) {
    throw ArgumentError("arguments", "The arguments of " + call.method + " must be a map");
  }
  return call.arguments;
}

QString textArgument(const Json& arguments, std::string_view key) {
  return QString::fromStdString(json::reqString(arguments, key));
}

QString optionalTextArgument(const Json& arguments, std::string_view key) {
  // Callers cannot tell an absent text from an empty one.
  return QString::fromStdString(json::optString(arguments, key).value_or(""));
}

}  // namespace tandrel::plugins
