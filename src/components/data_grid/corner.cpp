/*
 * Turns the selection anchor enums into text, as type name, dot and enumerator.
 */
#include "components/data_grid/corner.h"

namespace tandrel::data_grid {

std::string toString(Corner corner) {
  switch (corner) {
    case Corner::leftTop: return "Corner.leftTop";
    case Corner::rightTop: return "Corner.rightTop";
    case Corner::leftBottom: return "Corner.leftBottom";
    case Corner::rightBottom: return "Corner.rightBottom";
  }
  // Reached only by a value outside the four enumerators, since each of those returns above.
  return "Corner";
}

std::string toString(RangeEdge edge) {
  return edge == RangeEdge::leading ? "RangeEdge.leading" : "RangeEdge.trailing";
}

}  // namespace tandrel::data_grid
