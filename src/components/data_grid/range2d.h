#pragma once

// A rectangle of cells: `leftTop` is inside it, `rightBottom` is the column
// and row just past it.

#include "components/data_grid/int_vector2.h"
#include "components/data_grid/range.h"

#include <string>

namespace tandrel::data_grid {

struct Range2D final {
  IntVector2 leftTop;
  IntVector2 rightBottom;

  // The two points are the corners unchanged: a caller holding inclusive
  // cell coordinates adds 1 to the larger corner itself.
  [[nodiscard]] static Range2D fromPoints(IntVector2 a, IntVector2 b);
  [[nodiscard]] static constexpr Range2D fromSides(Range xRange, Range yRange) {
    return {{xRange.start, yRange.start}, {xRange.end, yRange.end}};
  }

  [[nodiscard]] constexpr bool containsVector(IntVector2 v) const {
    return leftTop.x <= v.x && v.x < rightBottom.x && leftTop.y <= v.y && v.y < rightBottom.y;
  }
  [[nodiscard]] constexpr Range xRange() const { return {leftTop.x, rightBottom.x}; }
  [[nodiscard]] constexpr Range yRange() const { return {leftTop.y, rightBottom.y}; }
  // Built from the exclusive bounds as they stand.
  [[nodiscard]] constexpr IntVector2 leftBottom() const { return {leftTop.x, rightBottom.y}; }
  [[nodiscard]] constexpr IntVector2 rightTop() const { return {rightBottom.x, leftTop.y}; }
  [[nodiscard]] constexpr IntVector2 size() const { return rightBottom - leftTop; }
  [[nodiscard]] constexpr bool isNil() const {
    return leftTop.x == rightBottom.x || leftTop.y == rightBottom.y;
  }

  constexpr bool operator==(const Range2D&) const = default;

  // "Range2D(leftTop: IntVector2(…), rightBottom: IntVector2(…))".
  [[nodiscard]] std::string toString() const;
};

}  // namespace tandrel::data_grid

template <>
struct std::hash<tandrel::data_grid::Range2D> {
  std::size_t operator()(const tandrel::data_grid::Range2D& r) const noexcept {
    std::hash<tandrel::data_grid::IntVector2> h;
    return tandrel::data_grid::hashCombine(h(r.leftTop), h(r.rightBottom));
  }
};
