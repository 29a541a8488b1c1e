#pragma once

// The grid's two axes: columns run along the horizontal axis (x), rows along
// the vertical axis (y).

namespace tandrel::data_grid {

enum class Axis { horizontal, vertical };

// A direction of travel on screen; up and down are vertical.
enum class AxisDirection { up, down, left, right };

[[nodiscard]] constexpr Axis axisOf(AxisDirection direction) {
  return direction == AxisDirection::up || direction == AxisDirection::down ? Axis::vertical
                                                                            : Axis::horizontal;
}

[[nodiscard]] constexpr Axis otherAxis(Axis axis) {
  return axis == Axis::horizontal ? Axis::vertical : Axis::horizontal;
}

}  // namespace tandrel::data_grid
