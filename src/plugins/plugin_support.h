#pragma once

// Small helpers shared by the plugins' method handlers.

#include "async/future.h"
#include "core/json.h"
#include "engine/method_channel.h"

#include <QString>

#include <string>

namespace tandrel::plugins {

// A handler's immediate answer.
[[nodiscard]] inline async::Future<Json> answer(Json value = nullptr) {
  return async::Future<Json>::value(std::move(value));
}

// The arguments as a map; anything else is an invalid call.
[[nodiscard]] const Json& argumentMap(const engine::MethodCall& call);

// A required text argument as a QString.
[[nodiscard]] QString textArgument(const Json& arguments, std::string_view key);
// An optional text argument as a QString; empty when absent.
[[nodiscard]] QString optionalTextArgument(const Json& arguments, std::string_view key);

}  // namespace tandrel::plugins
