#pragma once

// Percent decoding of tag text: %XX escapes are UTF-8 bytes, "+" stays "+".
// A malformed escape, or bytes that are not UTF-8, throw ArgumentError.

#include <string>
#include <string_view>

namespace tandrel::yaml {

[[nodiscard]] std::string percentDecode(std::string_view text);

}  // namespace tandrel::yaml
