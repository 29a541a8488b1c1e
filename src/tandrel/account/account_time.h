#pragma once

// Times of account records: ISO-8601 text on the wire.

#include "core/json.h"
#include "core/timestamp.h"

#include <optional>
#include <string_view>

namespace tandrel::account {

// The time an ISO-8601 text names (no zone: local time); FormatError when the
// text is not a time.
[[nodiscard]] Timestamp readTime(std::string_view text);
// The optional time under `key`: missing or null gives none, a text is read
// with readTime, another JSON type throws TypeError.
[[nodiscard]] std::optional<Timestamp> optTime(const Json& object, std::string_view key);

}  // namespace tandrel::account
