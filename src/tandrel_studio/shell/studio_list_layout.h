#pragma once

// The arithmetic of the list page: column widths from their rules, the
// paging footer's range and buttons, and the skeleton's bar widths.

#include <QString>
#include <Qt>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace tandrel::studio {

// What the table is laid out in; an unbounded width counts as none.
struct StudioListConstraints {
  double maxWidth = std::numeric_limits<double>::infinity();
};

// A column's width: fixed pixels, or a fraction of the table's width.
struct StudioListExtent {
  enum class Kind { fixed, fraction };
  Kind kind = Kind::fixed;
  double value = 0;
  [[nodiscard]] static StudioListExtent fixed(double pixels) { return {Kind::fixed, pixels}; }
  [[nodiscard]] static StudioListExtent fraction(double share) { return {Kind::fraction, share}; }
};

// A column's width rule; none makes the column flexible.
using StudioListWidthRule = std::function<std::optional<StudioListExtent>(const StudioListConstraints&)>;

struct StudioListColumnSizing {
  bool hasHeader = true;
  StudioListWidthRule width;
};

// Fixed and fractional columns take their widths, flexible ones share what
// is left (or the table's width divided by the number of columns when
// nothing is left; 160 without a width). Leftover width goes to the last
// column with a header; a sum above the width scales every column down.
[[nodiscard]] std::vector<double> studioListColumnWidths(const std::vector<StudioListColumnSizing>& columns,
                                                         const StudioListConstraints& constraints);

// The paging footer for `shown` rows at `offset` of `total`.
struct PagingRange {
  long long first = 0;
  long long last = 0;
  bool previousEnabled = false;
  bool nextEnabled = false;
  // first " - " last " of " total.
  [[nodiscard]] QString text(long long total) const;
};
[[nodiscard]] PagingRange pagingRange(long long offset, long long shown, long long total);

// The page sizes the footer offers.
inline constexpr int kPageSizes[] = {30, 50, 100};

// The width of the skeleton bar of row `row`, column `column`, as a share
// of the cell: a staircase that repeats every four cells.
[[nodiscard]] double skeletonBarFraction(int row, int column, std::optional<Qt::Alignment> alignment);

}  // namespace tandrel::studio
