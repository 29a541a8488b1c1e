/*
 * Turns text into a quoted statement literal, escaping byte by byte and throwing on control
 * characters.
 */
#include "tandrel_studio/rooms/memory/memory_query_literal.h"

#include "tandrel/room/room_server_exception.h"

namespace tandrel::studio {

std::string escapeMemoryQueryValue(const std::string& value) {
  std::string escaped;
  escaped.reserve(value.size() + 2);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Compared unsigned, because a plain char may be negative for UTF-8 bytes and would then pass
    // as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    // C1 controls arrive as 0xC2 0x80..0x9F in UTF-8.
    const bool c1 = byte == 0xc2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(value[i + 1]) <= 0x9f;
    if (byte < 0x20 || byte == 0x7f || c1) {
      throw RoomServerException("Memory query values cannot contain control characters");
    }
    if (c == '\'') {
      escaped += "''";
    } else if (c == '\\') {
      escaped += "\\\\";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// For example, it's becomes 'it''s', and an empty value gives two quotes.
std::string memoryQueryLiteral(const std::string& value) { return "'" + escapeMemoryQueryValue(value) + "'"; }

}  // namespace tandrel::studio
