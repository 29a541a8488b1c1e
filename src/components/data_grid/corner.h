#pragma once

// Where the anchor of a selection sits: a corner of a cell rectangle, or an
// end of a header range.

#include <string>

namespace tandrel::data_grid {

enum class Corner { leftTop, rightTop, leftBottom, rightBottom };

enum class RangeEdge { leading, trailing };

// "Corner.leftTop", "RangeEdge.trailing", …
[[nodiscard]] std::string toString(Corner corner);
[[nodiscard]] std::string toString(RangeEdge edge);

}  // namespace tandrel::data_grid
