#pragma once

// A half-open interval [start, end) of header indices. The overlap test
// counts ranges that only touch (one's end is the other's start) as
// overlapping, and an empty range at or inside the other's bounds too; code
// that needs a common cell takes the intersection and asks `isNotNil`.

#include "components/data_grid/int_vector2.h"

#include <cstdint>
#include <iterator>
#include <string>

namespace tandrel::data_grid {

class RangeCompactList;
class RangeIterable;

class Range final {
public:
  constexpr Range() = default;
  constexpr Range(std::int64_t start, std::int64_t end) : start(start), end(end) {}

  std::int64_t start = 0;
  std::int64_t end = 0;

  [[nodiscard]] constexpr bool isNotNil() const { return start != end; }
  [[nodiscard]] constexpr std::int64_t length() const { return end - start; }
  [[nodiscard]] constexpr bool contains(std::int64_t value) const {
    return start <= value && value < end;
  }
  [[nodiscard]] bool overlaps(const Range& other) const;
  // The intersection; disjoint or touching ranges give an empty range at the
  // smaller end, never one whose end lies before its start.
  [[nodiscard]] Range operator&(const Range& other) const;
  // The parts of this range that `other` does not cover, the left piece first.
  [[nodiscard]] RangeCompactList operator-(const Range& other) const;
  [[nodiscard]] constexpr Range clone() const { return *this; }
  [[nodiscard]] RangeIterable iterable() const;

  constexpr bool operator==(const Range&) const = default;

  // "Range: start -> end".
  [[nodiscard]] std::string toString() const;
};

// The indices start, start + 1, …, end - 1 of one range, in ascending order.
class RangeIterable final {
public:
  class Iterator final {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::int64_t;
    using difference_type = std::int64_t;
    using pointer = const std::int64_t*;
    using reference = std::int64_t;

    constexpr Iterator() = default;
    constexpr explicit Iterator(std::int64_t value) : value_(value) {}
    [[nodiscard]] constexpr std::int64_t operator*() const { return value_; }
    constexpr Iterator& operator++() {
      ++value_;
      return *this;
    }
    constexpr Iterator operator++(int) {
      auto copy = *this;
      ++value_;
      return copy;
    }
    constexpr bool operator==(const Iterator&) const = default;

  private:
    std::int64_t value_ = 0;
  };

  constexpr explicit RangeIterable(Range range) : range_(range) {}
  [[nodiscard]] constexpr Iterator begin() const { return Iterator(range_.start); }
  [[nodiscard]] constexpr Iterator end() const {
    return Iterator(range_.end > range_.start ? range_.end : range_.start);
  }
  [[nodiscard]] constexpr std::int64_t length() const { return range_.length(); }
  [[nodiscard]] constexpr bool contains(std::int64_t value) const { return range_.contains(value); }
  [[nodiscard]] constexpr const Range& range() const { return range_; }
  constexpr bool operator==(const RangeIterable&) const = default;

private:
  Range range_;
};

inline RangeIterable Range::iterable() const { return RangeIterable(*this); }

// A view key made of two ranges: the selection painting keys one view per
// pair of column range and row range.
struct RangePairKey final {
  Range first;
  Range second;
  constexpr bool operator==(const RangePairKey&) const = default;
};

}  // namespace tandrel::data_grid

template <>
struct std::hash<tandrel::data_grid::Range> {
  std::size_t operator()(const tandrel::data_grid::Range& r) const noexcept {
    return tandrel::data_grid::hashCombine(std::hash<std::int64_t>{}(r.start),
                                           std::hash<std::int64_t>{}(r.end));
  }
};

template <>
struct std::hash<tandrel::data_grid::RangePairKey> {
  std::size_t operator()(const tandrel::data_grid::RangePairKey& k) const noexcept {
    std::hash<tandrel::data_grid::Range> h;
    return tandrel::data_grid::hashCombine(h(k.first), h(k.second));
  }
};
