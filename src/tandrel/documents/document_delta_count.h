#pragma once

// Counts and positions in change deltas are JSON numbers used as integers.

#include "core/json.h"

#include <QtGlobal>

#include <string_view>

namespace tandrel {

// The count, truncated toward zero. Not a number: TypeError; negative or
// beyond any text or child list (2^53): RangeError.
[[nodiscard]] qsizetype deltaCount(const Json& value, std::string_view key);

}  // namespace tandrel
