#pragma once

// The one writer of text literals in memory statements. Entity ids and
// names come from the store, which agents and ingested text fill, so a
// value must never end its literal early: "'" is doubled and "\" written
// "\\" (the statement language reads backslash escapes in literals), and a
// value holding a control character is refused. Every statement the memory
// screens build puts its values through here; the user's own statement in
// the query dialog is sent as typed.

#include <string>

namespace tandrel::studio {

// The value escaped for use between single quotes. Throws
// RoomServerException "Memory query values cannot contain control
// characters" for any character below U+0020, U+007F and the C1
// controls U+0080 to U+009F.
[[nodiscard]] std::string escapeMemoryQueryValue(const std::string& value);
// The whole literal: "'" + escapeMemoryQueryValue(value) + "'".
[[nodiscard]] std::string memoryQueryLiteral(const std::string& value);

}  // namespace tandrel::studio
