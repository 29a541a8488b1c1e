/*
 * Tests, intersects and subtracts half-open intervals; subtraction collects its pieces in a
 * RangeCompactList, which ignores empty pieces and fuses touching ones.
 */
#include "components/data_grid/range.h"

#include "components/data_grid/range_compact_list.h"

#include <algorithm>

namespace tandrel::data_grid {

bool Range::overlaps(const Range& other) const {
  if (other.start < start) return other.end >= start;
  if (other.end <= end) return true;
  return other.start <= end;
}

Range Range::operator&(const Range& other) const {
  const auto s = std::max(start, other.start);
  const auto e = std::min(end, other.end);
  // [0, 3) and [5, 8) give s = 5 and e = 3; lowering the start to e returns [3, 3).
  return {std::min(s, e), e};
}

RangeCompactList Range::operator-(const Range& other) const {
  RangeCompactList result;
  // [0, 10) minus [3, 5) leaves [0, 3) and [5, 10).
  if (other.start < end) {
    if (start < other.start) result.add({start, other.start});
    if (start < other.end) {
      if (other.end < end) result.add({other.end, end});
      return result;
    }
  }
  result.add(*this);
  return result;
}

std::string Range::toString() const {
  return "Range: " + std::to_string(start) + " -> " + std::to_string(end);
}

}  // namespace tandrel::data_grid
