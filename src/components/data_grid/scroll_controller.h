#pragma once

// The grid's handle on its two scroll positions: it brings a header or a
// cell into view (at once or over 50 ms), and runs auto-scroll while a drag
// selection is held past the visible area. The two-axis scroll model
// attaches the positions and the viewport context; until then bringing
// into view does nothing.

#include "async/future.h"
#include "components/data_grid/auto_scroll.h"
#include "components/data_grid/axis.h"
#include "components/data_grid/drag_scroll.h"
#include "components/data_grid/int_vector2.h"
#include "components/data_grid/scroll_position.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace tandrel::data_grid {

class VuduriController;
class ViewportContextProvider;

inline constexpr async::Duration kScrollIntoViewDuration = std::chrono::milliseconds(50);

class VuduriScrollController final {
public:
  explicit VuduriScrollController(VuduriController& parent) : parent_(parent) {}

  [[nodiscard]] VuduriController& parent() const { return parent_; }

  void attach(VuduriScrollPosition& horizontal, ViewportContextProvider& context,
              VuduriScrollPosition& vertical);
  // Forgets the positions, the context and both auto-scroll controllers; a
  // running activity is left to its position.
  void detach();
  [[nodiscard]] bool isAttached() const { return horizontal_ && vertical_ && context_; }
  [[nodiscard]] VuduriScrollPosition* position(Axis axis) const {
    return axis == Axis::horizontal ? horizontal_ : vertical_;
  }
  [[nodiscard]] ViewportContextProvider* context() const { return context_; }

  // The offset that brings header `index` into view, or none when it is in
  // view already, when nothing is attached, or when the index is outside
  // the table.
  [[nodiscard]] std::optional<double> offsetToRevealHeader(std::int64_t index, Axis axis) const;
  void jumpToHeader(std::int64_t index, Axis axis);
  // Completes when the animation ends, at once when there is nothing to do.
  [[nodiscard]] async::Future<void> animateToHeader(std::int64_t index, Axis axis);
  void jumpToCoordinate(IntVector2 coordinate);
  // Completes when both axes have completed.
  [[nodiscard]] async::Future<void> animateToCoordinate(IntVector2 coordinate);

  // Starts auto-scroll on the direction's axis, or only changes its depth
  // when it runs already. Throws StateError when the axis has no position
  // attached (the drag handlers call it only during a drag).
  void startOrUpdateAutoScroll(AxisDirection direction, double value,
                               std::optional<double> maxToScroll = std::nullopt);
  void stopAutoScroll(Axis axis);
  // What a drag handler does with a drag position's order for an axis: an
  // auto-scroll order starts or updates auto-scroll (when the positions are
  // attached), a reset order jumps to `firstScrollingHeader` (the first
  // header after the frozen ones), any other stops auto-scroll there.
  void applyDragScroll(const DragScrollData& order, Axis axis, std::int64_t firstScrollingHeader);
  // Auto-scroll was started on the axis and not stopped (it may have
  // reached its distance and gone idle).
  [[nodiscard]] bool isAutoScrolling(Axis axis) const { return bool(autoScroll(axis)); }
  [[nodiscard]] const std::shared_ptr<AutoScrollController>& autoScroll(Axis axis) const {
    return axis == Axis::horizontal ? horizontalAutoScroll_ : verticalAutoScroll_;
  }

private:
  [[nodiscard]] std::shared_ptr<AutoScrollController>& autoScrollSlot(Axis axis) {
    return axis == Axis::horizontal ? horizontalAutoScroll_ : verticalAutoScroll_;
  }

  VuduriController& parent_;
  VuduriScrollPosition* horizontal_ = nullptr;
  VuduriScrollPosition* vertical_ = nullptr;
  ViewportContextProvider* context_ = nullptr;
  std::shared_ptr<AutoScrollController> horizontalAutoScroll_;
  std::shared_ptr<AutoScrollController> verticalAutoScroll_;
};

}  // namespace tandrel::data_grid
