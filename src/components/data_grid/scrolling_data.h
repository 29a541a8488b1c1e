#pragma once

// What one axis's scroll view tells the table at a layout: where it is
// scrolled to, how much of the viewport is left, and the table's full extent
// along the axis with its fixed header strip.

#include <algorithm>

namespace tandrel::data_grid {

struct ScrollConstraints final {
  double scrollOffset = 0;
  double remainingPaintExtent = 0;
  double viewportMainAxisExtent = 0;
  // The scroll extent before the table in its scroll view (0 when the table
  // is the view's only content).
  double precedingScrollExtent = 0;
  bool operator==(const ScrollConstraints&) const = default;
};

class ScrollingData final {
public:
  ScrollingData() = default;
  ScrollingData(ScrollConstraints constraints, double totalExtent, double leadingHeaderExtent);

  [[nodiscard]] const ScrollConstraints& constraints() const { return constraints_; }
  // The (animated) table extent along the axis, the header strip included.
  [[nodiscard]] double totalExtent() const { return totalExtent_; }
  // 48 on the vertical axis (the column-header row), the row-header width
  // on the horizontal one.
  [[nodiscard]] double leadingHeaderExtent() const { return leadingHeaderExtent_; }
  // clamp(totalExtent - scroll offset, 0, viewport extent).
  [[nodiscard]] double viewportExtent() const { return viewportExtent_; }
  // The part of the viewport left for headers past the strip.
  [[nodiscard]] double remainingContentExtent() const { return remainingContentExtent_; }

  // Constraints, total extent and viewport extent.
  [[nodiscard]] bool operator==(const ScrollingData& other) const {
    return constraints_ == other.constraints_ && totalExtent_ == other.totalExtent_ &&
           viewportExtent_ == other.viewportExtent_;
  }

private:
  ScrollConstraints constraints_;
  double totalExtent_ = 0;
  double leadingHeaderExtent_ = 0;
  double viewportExtent_ = 0;
  double remainingContentExtent_ = 0;
};

}  // namespace tandrel::data_grid
