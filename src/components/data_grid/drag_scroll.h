#pragma once

// What a drag position means for one axis while the user drags a selection:
// auto-scroll in a direction, stop, or snap back to the first scrolling
// header. The drag handlers act on the answer at every drag update.
//
// Positions and extents are all in the table's own coordinates: the
// pointer's position in the table body (or header strip), and the extent of
// the visible part in the same coordinates (the body's width or height plus
// the magnitude of its displacement). The trailing zones therefore sit at
// the table's own right and bottom edges wherever the table lies in the
// window.

#include "components/data_grid/axis.h"
#include "components/data_grid/scrolling_data.h"

#include <optional>
#include <variant>

namespace tandrel::data_grid {

struct AutoScrollDragScrollData final {
  AxisDirection direction = AxisDirection::down;
  double depth = 0;  // the auto-scroll controller's value
  std::optional<double> maxToScroll;
  bool operator==(const AutoScrollDragScrollData&) const = default;
};
struct DoNotScrollDragScrollData final {
  bool operator==(const DoNotScrollDragScrollData&) const = default;
};
struct ResetScrollDragScrollData final {
  bool operator==(const ResetScrollDragScrollData&) const = default;
};

using DragScrollData =
    std::variant<DoNotScrollDragScrollData, AutoScrollDragScrollData, ResetScrollDragScrollData>;

// The trailing zone ends this far inside the table's width.
inline constexpr double kHorizontalTrailingZone = 48 + 26;
inline constexpr double kVerticalTrailingZone = 26;

// displacement: the axis displacement the gesture layer was built with (its
// magnitude counts); frozenExtent: the axis context's frozen extent;
// dragStart: the pointer's position when the drag began; localPosition: its
// position now; width: the visible width in those coordinates.
[[nodiscard]] DragScrollData getHorizontalDragScrollData(double displacement, double frozenExtent,
                                                         double dragStart, double localPosition,
                                                         double width);

// scrollingData: the rows' scrolling data; scrollPixels: the vertical
// position's offset; height: the visible height in the coordinates of
// localPosition; renderedExtent: the rows' axis context extent.
[[nodiscard]] DragScrollData getVerticalDragScrollData(const ScrollingData& scrollingData,
                                                       double displacement, double frozenExtent,
                                                       double dragStart, double localPosition,
                                                       double scrollPixels, double height,
                                                       double renderedExtent);

}  // namespace tandrel::data_grid
