#pragma once

// The relative-time text of list columns and message headers ("just now",
// "5 minutes ago", "in 3 days"), against the current clock. Months count as
// 30 days and years as 365.

#include "core/timestamp.h"

#include <QString>

namespace tandrel::studio {

[[nodiscard]] QString timeAgo(const Timestamp& time);

}  // namespace tandrel::studio
