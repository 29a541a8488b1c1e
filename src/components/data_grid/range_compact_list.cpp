/*
 * Merges, clips and prints lists of ranges. Adding rebuilds the list from back to front around the
 * new range, while clipping intersects the members one by one and drops empty results.
 */
#include "components/data_grid/range_compact_list.h"

#include <algorithm>

namespace tandrel::data_grid {

void RangeCompactList::add(const Range& range) {
  if (range.start == range.end) return;
  // Holds the new range merged with the members walked so far. Adding [2, 5) to [0, 2), [5, 7)
  // gives [2, 7) first, then [0, 7).
  std::vector<Range> accumulator{range};
  for (auto existing = ranges_.rbegin(); existing != ranges_.rend(); ++existing) {
    const Range& e = *existing;
    std::vector<Range> rebuilt;
    rebuilt.reserve(accumulator.size() + 1);
    bool merged = false;
    for (const Range& c : accumulator) {
      if (e.start <= c.start && c.end <= e.end) continue;  // lies within e
      if (merged) {
        rebuilt.push_back(c);
      } else if ((c.start < e.start && c.end >= e.start) ||
                 (c.start >= e.start && c.start <= e.end)) {
        rebuilt.push_back({std::min(c.start, e.start), std::max(c.end, e.end)});
        merged = true;
      } else {
        rebuilt.push_back(c);
      }
    }
    // The walk runs backwards, so inserting at the front keeps the list order; this also keeps an
    // e that swallowed a piece.
    if (!merged) rebuilt.insert(rebuilt.begin(), e);
    accumulator = std::move(rebuilt);
  }
  ranges_ = std::move(accumulator);
}

RangeCompactList RangeCompactList::operator&(const Range& range) const {
  std::vector<Range> out;
  for (const auto& member : ranges_) {
    auto common = member & range;
    if (common.isNotNil()) out.push_back(common);
  }
  return RangeCompactList(std::move(out));
}

std::string RangeCompactList::toString() const {
  std::string out = "RangeList: [";
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    if (i > 0) out += ", ";
    out += ranges_[i].toString();
  }
  return out + "]";
}

}  // namespace tandrel::data_grid
