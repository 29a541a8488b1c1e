#pragma once

// Timing shared by the grid's animations: a frame every 16 ms on the current
// clock, and the "ease-out" curve.

#include "async/clock.h"
#include "core/timestamp.h"

#include <QEasingCurve>

namespace tandrel::data_grid {

inline constexpr async::Duration kFrameInterval = std::chrono::milliseconds(16);

// Ease-out as a cubic Bézier from (0, 0) through (0, 0) and (0.58, 1) to (1, 1).
[[nodiscard]] const QEasingCurve& easeOutCurve();

[[nodiscard]] inline double millisBetween(Timestamp from, Timestamp to) {
  return double(to.micros() - from.micros()) / 1000.0;
}

}  // namespace tandrel::data_grid
