#pragma once

// A growable list of ranges that merges what is added to it. It is not kept
// sorted: a range that touches nothing is appended at the end, and the range
// that absorbs a new one takes the new one's place (the end). The lists the
// header painting builds hold a handful of ranges; `add` is quadratic.

#include "components/data_grid/range.h"

#include <string>
#include <vector>

namespace tandrel::data_grid {

class RangeCompactList final {
public:
  RangeCompactList() = default;
  // The ranges are used unchanged.
  explicit RangeCompactList(std::vector<Range> ranges) : ranges_(std::move(ranges)) {}

  [[nodiscard]] const std::vector<Range>& ranges() const { return ranges_; }
  [[nodiscard]] auto begin() const { return ranges_.begin(); }
  [[nodiscard]] auto end() const { return ranges_.end(); }
  [[nodiscard]] std::size_t size() const { return ranges_.size(); }
  [[nodiscard]] bool empty() const { return ranges_.empty(); }

  // Merges `range` into the list; an empty range changes nothing; touching
  // ranges fuse.
  void add(const Range& range);
  // The non-empty intersections of the members with `range`, in list order.
  [[nodiscard]] RangeCompactList operator&(const Range& range) const;
  [[nodiscard]] RangeCompactList clone() const { return *this; }

  bool operator==(const RangeCompactList&) const = default;

  // "RangeList: [Range: a -> b, …]".
  [[nodiscard]] std::string toString() const;

private:
  std::vector<Range> ranges_;
};

}  // namespace tandrel::data_grid
