/*
 * Turns a header index into a scroll offset and moves the axis's position there, by jump or
 * animation, and keeps one auto-scroll controller per axis for drags. The jumps and animations all
 * go through offsetToRevealHeader, whose empty result leaves that axis as it is. Attaching must
 * come before startOrUpdateAutoScroll, which throws without a position. An auto-scroll slot, once
 * filled, stays filled until stopAutoScroll or detach empties it.
 */
#include "components/data_grid/scroll_controller.h"

#include "components/data_grid/animation_timing.h"
#include "components/data_grid/header_search.h"
#include "components/data_grid/table_data_controller.h"
#include "components/data_grid/viewport_context.h"
#include "components/data_grid/vuduri_controller.h"
#include "core/errors.h"

#include <algorithm>
#include <variant>

namespace tandrel::data_grid {

void VuduriScrollController::attach(VuduriScrollPosition& horizontal, ViewportContextProvider& context,
                                    VuduriScrollPosition& vertical) {
  // Borrowed pointers: the three objects must stay alive until detach or another attach.
  horizontal_ = &horizontal;
  vertical_ = &vertical;
  context_ = &context;
}

void VuduriScrollController::detach() {
  horizontal_ = nullptr;
  vertical_ = nullptr;
  context_ = nullptr;
  // Emptied so that auto-scroll after another attach builds a new activity instead of feeding the
  // old controller.
  horizontalAutoScroll_.reset();
  verticalAutoScroll_.reset();
}

std::optional<double> VuduriScrollController::offsetToRevealHeader(std::int64_t index,
                                                                   Axis axis) const {
  if (!isAttached()) return std::nullopt;
  const VuduriHeaderState& headers = parent_.tableDataController().headers(axis).value();
  if (index < 0 || index >= headers.totalCount()) return std::nullopt;

  const ViewportAxisContext& axisContext = context_->getAxisContextFor(axis);
  const bool frozen = axisContext.value().frozenRange.contains(index);
  const auto details = context_->positionToPixel(index, axis, frozen).offscreenDetails;
  const VirtualizationState& virtualization = axisContext.virtualizationState();
  const Range visible = virtualization.range();

  bool leading;
  if (details != OffscreenDetails::noOverflow || !visible.isNotNil()) {
    leading = details == OffscreenDetails::leading;
  } else {
    // With no overflow reported, only the headers at the two ends of the visible range can still
    // need a move; the first needs none when the displacement is 0.
    if (index != visible.start && index != visible.end - 1) return std::nullopt;
    if (index == visible.start && virtualization.displacement() == 0) return std::nullopt;
    leading = index == visible.start;
  }

  const auto& data = virtualization.scrollingData();
  const double preceding =
      axis == Axis::horizontal ? 0.0 : data.constraints().precedingScrollExtent;
  const auto aux = HeaderComputationAuxiliaryData::fromHeaderState(headers);
  // The header lands just after the frozen ones: with preceding 100, header offset 500 and frozen
  // extent 80 the result is 520.
  if (leading) return preceding + getAxisHeaderOffset(index, aux) - headers.frozenExtent();

  const double viewport = data.constraints().viewportMainAxisExtent;
  const double strip = data.leadingHeaderExtent();
  // A table that ends before the viewport does has nothing to scroll to.
  if (headers.extent() + preceding + strip < position(axis)->pixels() + viewport) return std::nullopt;
  // Aligns the header's end, which is the next header's offset, with the viewport's end: 100 + 900
  // - (600 - 40) = 440.
  return preceding + getAxisHeaderOffset(index + 1, aux) - (viewport - strip);
}

void VuduriScrollController::jumpToHeader(std::int64_t index, Axis axis) {
  // An offset exists only while attached, so the position is not null here.
  if (auto offset = offsetToRevealHeader(index, axis)) position(axis)->jumpTo(*offset);
}

async::Future<void> VuduriScrollController::animateToHeader(std::int64_t index, Axis axis) {
  auto offset = offsetToRevealHeader(index, axis);
  if (!offset) return async::readyFuture();
  return position(axis)->animateTo(*offset, kScrollIntoViewDuration, easeOutCurve());
}

void VuduriScrollController::jumpToCoordinate(IntVector2 coordinate) {
  jumpToHeader(coordinate.x, Axis::horizontal);
  jumpToHeader(coordinate.y, Axis::vertical);
}

async::Future<void> VuduriScrollController::animateToCoordinate(IntVector2 coordinate) {
  // Both animations start before the result is combined, so the axes move at the same time.
  auto horizontal = animateToHeader(coordinate.x, Axis::horizontal);
  auto vertical = animateToHeader(coordinate.y, Axis::vertical);
  return async::whenAll(std::vector<async::Future<void>>{horizontal, vertical});
}

void VuduriScrollController::startOrUpdateAutoScroll(AxisDirection direction, double value,
                                                     std::optional<double> maxToScroll) {
  const Axis axis = axisOf(direction);
  VuduriScrollPosition* target = position(axis);
  if (!target) throw StateError("Auto-scroll needs an attached scroll position.");
  auto& controller = autoScrollSlot(axis);
  if (controller) {
    // The direction and maxToScroll count only on the call that fills the slot.
    controller->setValue(value);
    return;
  }
  controller = std::make_shared<AutoScrollController>(value);
  const bool forward = direction == AxisDirection::down || direction == AxisDirection::right;
  // At offset 700 of 1000, forward leaves 300 and backward 700; a maxToScroll of 120 cuts either
  // to 120.
  double distance = forward ? std::max(0.0, target->maxScrollExtent() - target->pixels())
                            : target->extentBefore();
  if (maxToScroll) distance = std::min(distance, *maxToScroll);
  auto activity = std::make_shared<AutoScrollActivity>(*target, controller, forward, distance);
  target->beginActivity(activity);
  activity->start();
}

void VuduriScrollController::applyDragScroll(const DragScrollData& order, Axis axis,
                                             std::int64_t firstScrollingHeader) {
  if (const auto* autoScroll = std::get_if<AutoScrollDragScrollData>(&order)) {
    if (isAttached()) startOrUpdateAutoScroll(autoScroll->direction, autoScroll->depth, autoScroll->maxToScroll);
  } else if (std::holds_alternative<ResetScrollDragScrollData>(order)) {
    jumpToHeader(firstScrollingHeader, axis);
  } else {
    stopAutoScroll(axis);
  }
}

void VuduriScrollController::stopAutoScroll(Axis axis) {
  auto& controller = autoScrollSlot(axis);
  // Returning here leaves an animation on the axis running when no auto-scroll was started.
  if (!controller) return;
  controller.reset();
  if (auto* target = position(axis)) target->goIdle();
}

}  // namespace tandrel::data_grid
