/*
 * Turns each axis's visible range and header state into lists of header offsets and sizes, then
 * answers pixel and cell queries from those lists. A change of range or headers runs updateAxis,
 * which stores a complete new state in that axis's context; the queries only read the stored
 * state. Lists are indexed by slot, the header index minus the start of its range, so a state's
 * ranges and lists have to be replaced together.
 */
#include "components/data_grid/viewport_context.h"

#include "components/data_grid/table_data_controller.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace tandrel::data_grid {

namespace {

// The number of leading entries not greater than the pixel, minus one, at
// least 0; an unordered comparison (NaN) keeps counting.
std::int64_t pixelOffsetToIndex(const std::vector<double>& offsets, double pixel) {
  std::int64_t count = 0;
  for (double offset : offsets) {
    if (offset > pixel) break;
    ++count;
  }
  // For offsets {0, 100, 200}, pixel 150 counts two entries and gives slot 1, and pixel 100 gives
  // slot 1 as well, since a header owns its leading edge. A pixel before the first offset, or an
  // empty list, gives 0.
  return std::max<std::int64_t>(count - 1, 0);
}

// Slot of a header index in lists that begin at range.start: in the range 10 to 15 (end excluded),
// index 12 is slot 2 and index 20 is held at slot 4. An empty range yields 0, which must not be
// used to read its empty lists.
std::size_t clampedSlot(std::int64_t index, const Range& range) {
  return std::size_t(std::clamp<std::int64_t>(index - range.start, 0,
                                              std::max<std::int64_t>(range.length() - 1, 0)));
}

}  // namespace

ViewportContextProvider::ViewportContextProvider(VuduriTableDataController& tableController,
                                                 VirtualizationState& horizontal,
                                                 VirtualizationState& vertical)
    : table_(tableController), horizontal_(horizontal), vertical_(vertical), columns_(horizontal),
      rows_(vertical) {
  listening_.push_back(
      addMergedListener(horizontal.rangeNotifier(), table_.columns(), [this] { updateColumns(); }));
  listening_.push_back(
      addMergedListener(vertical.rangeNotifier(), table_.rows(), [this] { updateRows(); }));
  // The listeners report only later changes, so both axes need this first computation before a
  // query can find anything.
  updateColumns();
  updateRows();
}

ViewportContextProvider::~ViewportContextProvider() = default;

void ViewportContextProvider::updateAxis(Axis axis) {
  const Range r = virtualization(axis).range();
  const VuduriHeaderState& h = table_.headers(axis).value();
  const auto& customs = h.customSizedHeaders();
  const double fallback = h.defaultHeaderExtent();
  // Runs on across both lay calls below, which is why the scrolling headers start where the frozen
  // ones end.
  double sum = 0;
  // Headers from..to - 1 laid end to end from `sum`: their starts, their
  // extents, and the ones with an extent.
  auto lay = [&](std::int64_t from, std::int64_t to, std::vector<double>& offsets,
                 std::vector<double>& sizes, std::vector<std::int64_t>& visible) {
    const auto count = std::size_t(std::max<std::int64_t>(to - from, 0));
    offsets.reserve(count);
    sizes.reserve(count);
    // Walks the custom sizes in step with the header indices instead of searching for each header.
    // This relies on the entries being in ascending index order.
    auto cursor = customs.cursorAt(customs.countBelow(from));
    for (std::int64_t i = from; i < to; ++i) {
      while (cursor.valid() && cursor.entry().index < i) cursor.next();
      const double e = cursor.valid() && cursor.entry().index == i ? cursor.entry().extent : fallback;
      offsets.push_back(sum);
      sizes.push_back(e);
      // A header without extent still gets an offset and a size, so that slots keep matching
      // indices; it is left out of the visible list alone.
      if (e > 0) visible.push_back(i);
      sum += e;
    }
  };

  ViewportAxisContextState next;
  // The frozen count is held between 0 and the number of headers, so a table shorter than its
  // frozen count lays out no headers that do not exist.
  const auto frozen = std::max<std::int64_t>(std::min(h.frozenCount(), h.count()), 0);
  lay(0, frozen, next.frozenOffsets, next.frozenSizes, next.visibleFrozenIndices);
  next.frozenExtent = sum;
  // With one frozen header, every extent 100 and the range 5 to 8, the frozen offsets are {0}, the
  // offsets are {100, 200, 300} and the extent is 400.
  lay(r.start, r.end, next.offsets, next.sizes, next.visibleIndices);
  next.extent = sum;
  next.scrollableRange = r;
  next.frozenRange = {0, frozen};
  getAxisContextFor(axis).setValue(std::move(next));
}

PixelResult ViewportContextProvider::positionToPixel(std::int64_t index, Axis axis,
                                                     bool isFrozen) const {
  const auto& s = getAxisContextFor(axis).value();
  const Range& range = isFrozen ? s.frozenRange : s.scrollableRange;
  const auto& offsets = isFrozen ? s.frozenOffsets : s.offsets;
  const double leading = isFrozen ? 0.0 : s.frozenExtent;
  const double trailing = isFrozen ? s.frozenExtent : s.extent;
  if (range.length() <= 0) {
    // With no header to compare against, the scroll offset picks the side: leading once the axis
    // has scrolled, trailing at its start.
    const bool scrolled = virtualization(axis).scrollingData().constraints().scrollOffset > 0;
    return {axis, scrolled ? OffscreenDetails::leading : OffscreenDetails::trailing, 0};
  }
  // An index outside the range reports the nearer edge of its section instead of a real position.
  // For offsets {100, 200, 300} over the range 5 to 8, index 6 gives 200, while index 9 gives
  // trailing at the extent, 400.
  if (index < range.start) return {axis, OffscreenDetails::leading, leading};
  if (index >= range.end) return {axis, OffscreenDetails::trailing, trailing};
  return {axis, OffscreenDetails::noOverflow, offsets[clampedSlot(index, range)]};
}

PositionResult ViewportContextProvider::pixelToPosition(Axis axis, double pixel) const {
  const auto& s = getAxisContextFor(axis).value();
  const double displacement = std::fabs(virtualization(axis).displacement());
  OffscreenDetails overflow = OffscreenDetails::noOverflow;
  if (pixel < 0) {
    overflow = OffscreenDetails::leading;
  } else if (pixel > s.extent + s.frozenExtent) {
    // The overflow only marks the result. An index is still computed, so a pixel past the end
    // yields the last visible header together with trailing.
    overflow = OffscreenDetails::trailing;
  }
  // Frozen headers do not move with the displacement, so it is taken off before testing for them,
  // while scrolling headers are looked up at the content pixel itself. With a frozen extent of 100
  // and a displacement of -30, pixel 120 becomes 90 and hits a frozen header; pixel 210 becomes
  // 180 and is searched for as 210 in the scrolling offsets.
  if (pixel - displacement > s.frozenExtent) {
    return {axis, overflow, s.scrollableRange.start + pixelOffsetToIndex(s.offsets, pixel), false};
  }
  return {axis, overflow, pixelOffsetToIndex(s.frozenOffsets, pixel - displacement), true};
}

CellPositionResult ViewportContextProvider::getCellPosition(IntVector2 coordinate) const {
  const auto& c = columns_.value();
  const auto& r = rows_.value();
  // A negative index is no frozen header (it would read before the lists);
  // it lies outside the visible range and so off screen.
  const bool columnFrozen = coordinate.x >= 0 && coordinate.x < std::int64_t(c.frozenOffsets.size());
  const bool rowFrozen = coordinate.y >= 0 && coordinate.y < std::int64_t(r.frozenOffsets.size());
  // The frozen test comes first, because a frozen header stays in view even when the scrollable
  // range has moved past it.
  const bool horizontallyOffscreen = !columnFrozen && !c.scrollableRange.contains(coordinate.x);
  const bool verticallyOffscreen = !rowFrozen && !r.scrollableRange.contains(coordinate.y);
  if (horizontallyOffscreen || verticallyOffscreen) {
    return CellPositionResult::offscreen(horizontallyOffscreen, verticallyOffscreen);
  }
  // A frozen index reads the frozen lists at itself, a scrolling one the
  // visible lists at its slot.
  auto place = [](std::int64_t index, bool frozen, const ViewportAxisContextState& s) {
    if (frozen) return std::pair{s.frozenOffsets[std::size_t(index)], s.frozenSizes[std::size_t(index)]};
    // The range check above has already passed for a scrolling index, so the clamp does not alter
    // it.
    const auto slot = clampedSlot(index, s.scrollableRange);
    return std::pair{s.offsets[slot], s.sizes[slot]};
  };
  CellPositionResult out;
  std::tie(out.left, out.width) = place(coordinate.x, columnFrozen, c);
  std::tie(out.top, out.height) = place(coordinate.y, rowFrozen, r);
  return out;
}

Subscription ViewportContextProvider::addListener(std::function<void()> listener) {
  return addMergedListener(columns_, rows_, std::move(listener));
}

VisibleIndexChange diffVisibleIndices(const ViewportAxisContextState& before,
                                      const ViewportAxisContextState& after) {
  VisibleIndexChange change;
  // set_difference needs sorted input, which updateAxis provides by appending indices in ascending
  // order. Going from {3, 4, 5} to {4, 5, 6} gives entered {6} and left {3}. Frozen headers are
  // not compared.
  std::set_difference(after.visibleIndices.begin(), after.visibleIndices.end(),
                      before.visibleIndices.begin(), before.visibleIndices.end(),
                      std::back_inserter(change.entered));
  std::set_difference(before.visibleIndices.begin(), before.visibleIndices.end(),
                      after.visibleIndices.begin(), after.visibleIndices.end(),
                      std::back_inserter(change.left));
  return change;
}

}  // namespace tandrel::data_grid
