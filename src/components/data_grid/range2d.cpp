/*
 * Orders two arbitrary corners per axis, so (5, 1) and (2, 4) give (2, 1) to (5, 4), and prints
 * rectangles.
 */
#include "components/data_grid/range2d.h"

#include <algorithm>

namespace tandrel::data_grid {

Range2D Range2D::fromPoints(IntVector2 a, IntVector2 b) {
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

std::string Range2D::toString() const {
  return "Range2D(leftTop: " + leftTop.toString() + ", rightBottom: " + rightBottom.toString() +
         ")";
}

}  // namespace tandrel::data_grid
