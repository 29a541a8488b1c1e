#pragma once

// Strict UTF-8 for text cells: checks the bytes (eight ASCII bytes at a time
// before falling back to the full check) and copies them into a string.

#include <string>
#include <string_view>

namespace tandrel {

// Whether the bytes are well-formed UTF-8.
[[nodiscard]] bool isValidArrowUtf8(std::string_view bytes);

// Whether every byte is ASCII (then the bytes are UTF-8 and every byte
// starts a character).
[[nodiscard]] bool isArrowAscii(std::string_view bytes);

// The bytes as text; malformed UTF-8 throws FormatError.
[[nodiscard]] std::string decodeArrowUtf8(std::string_view bytes);

}  // namespace tandrel
