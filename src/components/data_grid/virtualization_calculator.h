#pragma once

// Virtualization of one axis: from the axis's scroll position and viewport
// size, the range of visible headers and how far the first one is cut off.
// Only these headers (and the one boundary header past the end) are
// materialised; every other header is arithmetic over the extents.

#include "components/data_grid/axis.h"
#include "components/data_grid/header_search.h"
#include "components/data_grid/header_state.h"
#include "components/data_grid/range.h"
#include "components/data_grid/scrolling_data.h"
#include "components/data_grid/value_notifier.h"

#include <cstdint>
#include <optional>

namespace tandrel::data_grid {

// What the calculator publishes for its axis.
class VirtualizationState final {
public:
  [[nodiscard]] ValueNotifier<Range>& rangeNotifier() { return range_; }
  [[nodiscard]] const ValueNotifier<Range>& rangeNotifier() const { return range_; }
  [[nodiscard]] const Range& range() const { return range_.value(); }
  // 0 or negative.
  [[nodiscard]] double displacement() const { return displacement_; }
  // 48 on the vertical axis, the row-header width on the horizontal one.
  [[nodiscard]] double headerSize() const { return headerSize_; }
  [[nodiscard]] const ScrollingData& scrollingData() const { return scrollingData_; }
  [[nodiscard]] Axis axis() const { return axis_; }

private:
  friend class VirtualizationCalculator;
  explicit VirtualizationState(Axis axis) : axis_(axis), range_(Range{}) {}

  Axis axis_;
  ValueNotifier<Range> range_;
  double displacement_ = 0;
  double headerSize_ = 0;
  ScrollingData scrollingData_;
};

class VirtualizationCalculator final {
public:
  VirtualizationCalculator(Axis axis, const ScrollingData& scrollingData, double headerSize,
                           std::int64_t frozenCount, const VuduriHeaderState& headers);
  ~VirtualizationCalculator();
  VirtualizationCalculator(const VirtualizationCalculator&) = delete;
  VirtualizationCalculator& operator=(const VirtualizationCalculator&) = delete;

  // A new configuration, as on a rebuild: nothing happens when the scrolling
  // data, the frozen count and the header state are all unchanged. The
  // range's listeners hear only a changed range. Says whether the range or
  // the displacement changed.
  bool update(const ScrollingData& scrollingData, double headerSize, std::int64_t frozenCount,
              const VuduriHeaderState& headers);

  [[nodiscard]] VirtualizationState& state() { return state_; }
  [[nodiscard]] const VirtualizationState& state() const { return state_; }

  // The visible range for the inputs; it returns the previous result when
  // the scroll offset, the remaining content extent and the header state
  // equal those of the previous call.
  [[nodiscard]] VirtualizationCalcResult calcVirtualizationMemoized(double scrollOffset,
                                                                    double remainingContentExtent,
                                                                    const VuduriHeaderState& headers);

private:
  struct Memo {
    double scrollOffset;
    double remainingContentExtent;
    VuduriHeaderState headers;
    VirtualizationCalcResult result;
  };

  VirtualizationState state_;
  std::int64_t frozenCount_ = 0;
  std::optional<VuduriHeaderState> headers_;
  std::optional<Memo> memo_;
};

}  // namespace tandrel::data_grid
