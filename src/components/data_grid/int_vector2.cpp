/*
 * Builds the debug text of a coordinate, for example "IntVector2(3, -1)".
 */
#include "components/data_grid/int_vector2.h"

namespace tandrel::data_grid {

std::string IntVector2::toString() const {
  return "IntVector2(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

}  // namespace tandrel::data_grid
