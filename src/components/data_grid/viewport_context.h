#pragma once

// The viewport of both axes as everything that lays out, paints or
// hit-tests the table reads it: per axis the visible and frozen header
// ranges, the offset and extent of each visible header, and which of them
// have an extent. The provider recomputes an axis when its visible range or
// its header state changes, notifies only when the result differs, and
// converts between header indices and pixels.
//
// Pixels here are content coordinates: the frozen headers start at 0, the
// first visible scrolling header at the frozen extent; a viewport position
// is the content coordinate plus the axis's (zero or negative) displacement.

#include "components/data_grid/axis.h"
#include "components/data_grid/int_vector2.h"
#include "components/data_grid/range.h"
#include "components/data_grid/value_notifier.h"
#include "components/data_grid/virtualization_calculator.h"
#include "core/subscription.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tandrel::data_grid {

class VuduriTableDataController;

enum class OffscreenDetails { leading, trailing, noOverflow };

struct PixelResult final {
  Axis axis = Axis::horizontal;
  OffscreenDetails offscreenDetails = OffscreenDetails::noOverflow;
  double pixel = 0;
  bool operator==(const PixelResult&) const = default;
};

struct PositionResult final {
  Axis axis = Axis::horizontal;
  OffscreenDetails offscreenDetails = OffscreenDetails::noOverflow;
  std::int64_t index = 0;
  bool isFrozen = false;
  bool operator==(const PositionResult&) const = default;
};

struct CellPositionResult final {
  bool isHorizontallyOffscreen = false;
  bool isVerticallyOffscreen = false;
  double left = 0;  // content coordinates
  double top = 0;
  double width = 0;
  double height = 0;
  [[nodiscard]] static CellPositionResult offscreen(bool horizontal, bool vertical) {
    return {horizontal, vertical, 0, 0, 0, 0};
  }
  bool operator==(const CellPositionResult&) const = default;
};

struct ViewportAxisContextState final {
  Range scrollableRange;
  Range frozenRange;
  // The frozen extent plus the visible scrolling headers: where the last
  // visible header ends.
  double extent = 0;
  double frozenExtent = 0;
  std::vector<double> offsets;  // per index of scrollableRange; the first is frozenExtent
  std::vector<double> frozenOffsets;
  std::vector<double> sizes;
  std::vector<double> frozenSizes;
  std::vector<std::int64_t> visibleIndices;  // extent > 0, ascending
  std::vector<std::int64_t> visibleFrozenIndices;
  bool operator==(const ViewportAxisContextState&) const = default;
};

class ViewportAxisContext final : public ValueNotifier<ViewportAxisContextState> {
public:
  explicit ViewportAxisContext(const VirtualizationState& virtualization)
      : ValueNotifier(ViewportAxisContextState{}), virtualization_(virtualization) {}
  [[nodiscard]] const VirtualizationState& virtualizationState() const { return virtualization_; }

private:
  const VirtualizationState& virtualization_;
};

// The headers that came into view and went out of it between two states of
// an axis (headers without extent do not count), each list ascending.
struct VisibleIndexChange final {
  std::vector<std::int64_t> entered;
  std::vector<std::int64_t> left;
  [[nodiscard]] bool empty() const { return entered.empty() && left.empty(); }
};
[[nodiscard]] VisibleIndexChange diffVisibleIndices(const ViewportAxisContextState& before,
                                                    const ViewportAxisContextState& after);

class ViewportContextProvider final {
public:
  // Listens to both visible ranges and both header controllers, then
  // computes both axes once.
  ViewportContextProvider(VuduriTableDataController& tableController,
                          VirtualizationState& horizontal, VirtualizationState& vertical);
  ~ViewportContextProvider();
  ViewportContextProvider(const ViewportContextProvider&) = delete;
  ViewportContextProvider& operator=(const ViewportContextProvider&) = delete;

  [[nodiscard]] VuduriTableDataController& tableController() const { return table_; }
  // columns for the horizontal axis, rows for the vertical one.
  [[nodiscard]] ViewportAxisContext& getAxisContextFor(Axis axis) {
    return axis == Axis::horizontal ? columns_ : rows_;
  }
  [[nodiscard]] const ViewportAxisContext& getAxisContextFor(Axis axis) const {
    return axis == Axis::horizontal ? columns_ : rows_;
  }

  // Where a header starts, or on which side of the visible part it lies.
  [[nodiscard]] PixelResult positionToPixel(std::int64_t index, Axis axis, bool isFrozen) const;
  // The header at a content coordinate.
  [[nodiscard]] PositionResult pixelToPosition(Axis axis, double pixel) const;
  // The cell's place in content coordinates, unless it is out of view.
  [[nodiscard]] CellPositionResult getCellPosition(IntVector2 coordinate) const;

  // Hears a change of either axis.
  [[nodiscard]] Subscription addListener(std::function<void()> listener);

  void updateColumns() { updateAxis(Axis::horizontal); }
  void updateRows() { updateAxis(Axis::vertical); }
  void updateAxis(Axis axis);

private:
  [[nodiscard]] const VirtualizationState& virtualization(Axis axis) const {
    return axis == Axis::horizontal ? horizontal_ : vertical_;
  }

  VuduriTableDataController& table_;
  const VirtualizationState& horizontal_;
  const VirtualizationState& vertical_;
  ViewportAxisContext columns_;
  ViewportAxisContext rows_;
  std::vector<Subscription> listening_;
};

}  // namespace tandrel::data_grid
