#pragma once

// A byte count as people read it: "999 B", "1.5 KB", "15 MB"; one decimal
// below ten units, none from ten on; TB is the largest unit.

#include <QString>

#include <cstdint>

namespace tandrel::studio {

[[nodiscard]] QString formatBytes(std::int64_t bytes);

}  // namespace tandrel::studio
