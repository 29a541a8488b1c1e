/*
 * Turns a drag position on one axis into a scroll decision, without keeping state between calls.
 * Where the drag began picks the case: past the frozen headers it can auto-scroll towards either
 * edge, over them it can only reset or do nothing. The vertical form also works out how far there
 * is left to scroll.
 */
#include "components/data_grid/drag_scroll.h"

#include <cmath>

namespace tandrel::data_grid {

namespace {

// Also true when a value is NaN: such a drag is treated as one that began
// over the scrolling part.
bool beganOverScrollingPart(double dragStart, double threshold) { return !(dragStart < threshold); }

}  // namespace

DragScrollData getHorizontalDragScrollData(double displacement, double frozenExtent,
                                           double dragStart, double localPosition, double width) {
  // With displacement -10, frozen extent 100 and width 500, the threshold is 110 and the trailing
  // edge 426. A drag begun at 200 scrolls left with depth 20 at position 90, and right with depth
  // 14 at position 440.
  const double threshold = std::fabs(displacement) + frozenExtent;
  if (beganOverScrollingPart(dragStart, threshold)) {
    if (threshold - localPosition > 0) {
      return AutoScrollDragScrollData{AxisDirection::left, threshold - localPosition, std::nullopt};
    }
    const double edge = width - kHorizontalTrailingZone;
    if (localPosition - edge > 0) {
      return AutoScrollDragScrollData{AxisDirection::right, localPosition - edge, std::nullopt};
    }
    return DoNotScrollDragScrollData{};
  }
  if (localPosition >= threshold) return ResetScrollDragScrollData{};
  return DoNotScrollDragScrollData{};
}

DragScrollData getVerticalDragScrollData(const ScrollingData& scrollingData, double displacement,
                                         double frozenExtent, double dragStart, double localPosition,
                                         double scrollPixels, double height, double renderedExtent) {
  const double magnitude = std::fabs(displacement);
  const double threshold = magnitude + frozenExtent;
  if (beganOverScrollingPart(dragStart, threshold)) {
    const double preceding = scrollingData.constraints().precedingScrollExtent;
    // The leading side is tested first and wins if a small height makes the two zones overlap.
    if (threshold - localPosition > 0) {
      return AutoScrollDragScrollData{AxisDirection::up, threshold - localPosition,
                                      scrollPixels - preceding + magnitude};
    }
    const double edge = height - kVerticalTrailingZone;
    if (localPosition - edge > 0) {
      // The downward limit is the end of the rows less the point already reached, plus 48.
      return AutoScrollDragScrollData{
          AxisDirection::down, localPosition - edge,
          preceding + scrollingData.totalExtent() -
              (scrollPixels + renderedExtent + scrollingData.leadingHeaderExtent()) + 48};
    }
    return DoNotScrollDragScrollData{};
  }
  // A drag begun over the frozen rows has now crossed into the scrolling part.
  if (localPosition >= threshold) return ResetScrollDragScrollData{};
  return DoNotScrollDragScrollData{};
}

}  // namespace tandrel::data_grid
