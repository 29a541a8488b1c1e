#pragma once

// JSON parsing for text that may hold tokens (the shared profiles file, token
// answers): a failure says where the text is broken but never quotes it, so
// that the error can be logged or shown without leaking a secret.

#include "core/json.h"

#include <string>
#include <string_view>

namespace tandrel::auth {

// Parses `text`; invalid JSON (or invalid UTF-8) throws FormatError
// "<what> is not valid JSON (at byte <n>)", nesting deeper than the JSON
// limit "<what> is not valid JSON (nesting deeper than 512)".
[[nodiscard]] Json parseJsonQuietly(std::string_view text, const std::string& what);

}  // namespace tandrel::auth
