#pragma once

#include <string>

namespace tandrel {

// A random version-4 UUID as lower-case text without braces.
[[nodiscard]] std::string newUuidV4();

}  // namespace tandrel
