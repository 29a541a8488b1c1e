#pragma once

// The parse for text that may or may not be JSON (a tool's arguments, a
// script's answer), kept out of core/json.h so that few sources include it.

#include "core/json.h"

#include <optional>
#include <string_view>

namespace tandrel::json {

// json::parse's result, or none wherever json::parse would throw (broken
// text, invalid UTF-8, nesting deeper than kMaxJsonDepth).
[[nodiscard]] std::optional<Json> tryParse(std::string_view text);

}  // namespace tandrel::json
