/*
 * Turns pointer events over one header strip into header resizes, header selections, auto-fits and
 * drag scrolling. A press only records where it happened and which resize handle it hit; the first
 * move past the drag distance then makes it a resize or a selection drag, and a release without a
 * drag becomes a tap. Release and cancel both end in the same cleanup, so no gesture state but the
 * last tap outlives a press. Selections go out as intents, while resizes write the header state
 * directly. A listener on the axis's viewport keeps the selection moving while the grid scrolls by
 * itself.
 */
#include "components/data_grid/widgets/header_gestures.h"

#include "async/clock.h"
#include "async/uncaught.h"
#include "components/data_grid/drag_scroll.h"
#include "components/data_grid/vuduri_controller.h"
#include "components/data_grid/widgets/grid_actions.h"
#include "components/data_grid/widgets/header_auto_fit.h"
#include "components/data_grid/widgets/header_labels.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"

#include <QApplication>
#include <QLineF>

#include <cmath>

namespace tandrel::data_grid {

HeaderGestures::HeaderGestures(SliverVuduriTable& table, Axis axis) : table_(table), axis_(axis) {
  rangesListener_ =
      table_.viewportContext().getAxisContextFor(axis_).addListener([this] { onRangesChanged(); });
}

HeaderGestures::~HeaderGestures() = default;

double HeaderGestures::along(QPointF position) const { return table_.stripContentPosition(axis_, position); }

std::int64_t HeaderGestures::headerAt(QPointF position) const {
  const auto result = table_.viewportContext().pixelToPosition(axis_, along(position));
  return table_.controller().tableDataController().clampHeaderIndexToTable(axis_, result.index);
}

// Picks the trailing edge nearest to the pointer, so that narrow headers with several edges in
// reach still give one answer. A header starting at 100 with extent 80 has its edge at 180: a
// pointer at 175 is 5 away and hits, one at 173 is 7 away and misses.
std::optional<HeaderGestures::ResizeDetails> HeaderGestures::resizeHandleAt(QPointF position) const {
  const double p = along(position);
  const auto& snapshot = table_.viewportContext().getAxisContextFor(axis_).value();
  const auto& headers = table_.controller().tableDataController().headers(axis_).value();
  const auto& layout = table_.scrollModel().layout();
  const double displacement =
      std::fabs(axis_ == Axis::horizontal ? layout.horizontalDisplacement : layout.verticalDisplacement);
  std::optional<ResizeDetails> candidate;
  double best = 0;
  auto inspect = [&](std::int64_t index, double start) {
    // The viewport snapshot and the header state are read separately, so an index outside the
    // current header count is skipped before its extent is asked for.
    if (index < 0 || index >= headers.count()) return;
    const double extent = headers.getHeaderExtentFor(index);
    const double distance = std::fabs(p - (start + extent));
    if (distance > kResizeHandleReach) return;
    // The strict comparison keeps the first candidate on a tie, and frozen headers are inspected
    // first.
    if (!candidate || distance < best) {
      candidate = ResizeDetails{index, extent, p};
      best = distance;
    }
  };
  // Frozen headers stay put while the strip shifts, so the size of the displacement is added to
  // their offsets, as HeaderStrip::itemRect does when it places them. Their offsets are looked up
  // by header index, those of scrolling headers by distance from the start of the range.
  for (std::int64_t index : snapshot.visibleFrozenIndices) {
    inspect(index, snapshot.frozenOffsets[std::size_t(index)] + displacement);
  }
  for (std::int64_t index : snapshot.visibleIndices) {
    const auto slot = index - snapshot.scrollableRange.start;
    if (slot < 0 || slot >= std::int64_t(snapshot.offsets.size())) continue;
    inspect(index, snapshot.offsets[std::size_t(slot)]);
  }
  return candidate;
}

void HeaderGestures::setResizeCursor(bool resize) {
  if (resize == resizeCursor_) return;
  resizeCursor_ = resize;
  if (resize) {
    table_.viewport()->setCursor(axis_ == Axis::horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
  } else {
    table_.viewport()->unsetCursor();
  }
}

void HeaderGestures::hover(QPointF position) { setResizeCursor(resizeHandleAt(position).has_value()); }

void HeaderGestures::leave() { setResizeCursor(false); }

// Nothing is selected or resized yet: that waits for the release or for enough movement. The
// comparison is exact, so a left press with another button held is ignored too.
void HeaderGestures::press(QPointF position, QPointF globalPosition, Qt::MouseButtons buttons,
                           Qt::KeyboardModifiers) {
  if (buttons != Qt::LeftButton) return;
  pendingResize_ = resizeHandleAt(position);
  if (pendingResize_) setResizeCursor(true);
  pointerIsDown_ = true;
  isDragging_ = false;
  pressPosition_ = position;
  pressGlobalPosition_ = globalPosition;
}

void HeaderGestures::move(QPointF position, QPointF, Qt::KeyboardModifiers modifiers) {
  if (!pointerIsDown_) {
    hover(position);
    return;
  }
  if (!isDragging_) {
    // A drag along the strip's own axis only.
    if (std::fabs(along(position) - along(pressPosition_)) < QApplication::startDragDistance()) return;
    startDrag(position, modifiers);
    // startDrag has already applied this position to a resize. A selection drag goes on below, so
    // the move that starts it also extends it.
    if (activeResize_) return;
  }
  if (activeResize_) {
    updateResize(position);
    return;
  }
  // Set for selection drags only, and updateDragScroll reads it without checking.
  if (!initialDragOffset_) return;
  const std::int64_t header = headerAt(position);
  updateDragScroll(along(position));
  VuduriActions::invoke(table_.viewport(), HeaderSelectionUpdateIntent{header, axis_}, modifiers);
}

// The tap must come before the cleanup, which clears the pendingResize_ that tap reads. It uses
// the press position, so a small slip before the release cannot change the header.
void HeaderGestures::release(QPointF position, QPointF, Qt::KeyboardModifiers modifiers) {
  if (pointerIsDown_ && !isDragging_) tap(pressPosition_, pressGlobalPosition_, modifiers);
  pointerIsDown_ = false;
  isDragging_ = false;
  stopDragSelection(position);
}

// Ends the gesture without a tap. Extents and selections the drag has already changed stay as they
// are.
void HeaderGestures::cancel() {
  pointerIsDown_ = false;
  isDragging_ = false;
  stopDragSelection(std::nullopt);
}

void HeaderGestures::tap(QPointF position, QPointF globalPosition, Qt::KeyboardModifiers modifiers) {
  if (pendingResize_) {
    // A tap on a handle never selects; two of them fit the header.
    (void)handleAutoFitTap(globalPosition, pendingResize_->index);
    return;
  }
  const std::int64_t header = headerAt(position);
  if (!handleAutoFitTap(globalPosition, header)) {
    VuduriActions::invoke(table_.viewport(), HeaderSelectionStartIntent{header, axis_}, modifiers);
  }
}

// Returns true when this tap completes a pair and starts the fit. Taps on the same header 400 ms
// and 10 pixels apart make a pair; at 600 ms the second is stored as the first of a new one.
// Handle taps and header taps share lastTap_, so one of each on the same index also pairs.
bool HeaderGestures::handleAutoFitTap(QPointF globalPosition, std::int64_t index) {
  const Timestamp now = async::now();
  if (lastTap_ && lastTap_->index == index &&
      now.micros() - lastTap_->time.micros() <= kDoubleTapMaxMillis * 1000 &&
      QLineF(lastTap_->globalPosition, globalPosition).length() <= kDoubleTapMaxDistance) {
    // Without this a quick third tap would pair with the first one again.
    lastTap_.reset();
    autoFitHeader(index);
    return true;
  }
  lastTap_ = TapDetails{index, globalPosition, now};
  return false;
}

// The result arrives later through the continuations, and isAutoFitting_ turns down further fits
// until then. Success, failure and the catch below each clear the flag; a path that left it set
// would block every later fit on this strip.
void HeaderGestures::autoFitHeader(std::int64_t index) {
  if (isAutoFitting_) return;
  isAutoFitting_ = true;
  try {
    auto& grid = table_.controller();
    const VuduriCellStore& cells = grid.cellsController().cellMatrixReadOnly();
    const QString label = headerLabelFor(&table_, axis_, index);
    const Axis cross = otherAxis(axis_);
    const Range visibleCross = table_.viewportContext().getAxisContextFor(cross).value().scrollableRange;
    auto fitted = computeHeaderAutoFitExtent(axis_, table_.cellDelegate(), cells, QPointer<QWidget>(&table_),
                                             label, index, table_.style(), grid.tableDataController(),
                                             visibleCross);
    fitted.then(
        &table_,
        [this, index](const std::optional<double>& extent) {
          isAutoFitting_ = false;
          // The flag is cleared before this return, and the header state is fetched afresh below
          // because it may have changed while the fit was pending.
          if (!extent || !table_.isGridAlive()) return;
          auto& headers = table_.controller().tableDataController().headers(axis_);
          if (std::fabs(headers.value().getHeaderExtentFor(index) - *extent) >= kSmallestExtentChange) {
            headers.updateState([&](const VuduriHeaderState& s) { return s.setHeaderExtent(index, *extent); });
          }
        },
        [this](std::exception_ptr error) {
          // The header keeps its extent; the failure goes on to the sink.
          isAutoFitting_ = false;
          async::reportUncaught(error, "grid header auto-fit");
        });
  } catch (...) {
    isAutoFitting_ = false;
    async::reportUncaught(std::current_exception(), "grid header auto-fit");
  }
}

void HeaderGestures::startDrag(QPointF position, Qt::KeyboardModifiers modifiers) {
  isDragging_ = true;
  if (pendingResize_) {
    // Forgets the earlier tap, so that a tap, a quick resize and another tap do not add up to an
    // auto-fit.
    lastTap_.reset();
    activeResize_ = pendingResize_;
    setResizeCursor(true);
    updateResize(position);
    return;
  }
  // From where the button went down: the drag is only recognised some
  // pixels later, possibly over the next header.
  const std::int64_t header = headerAt(pressPosition_);
  VuduriActions::invoke(table_.viewport(), HeaderSelectionStartIntent{header, axis_}, modifiers);
  initialDragOffset_ = along(pressPosition_);
}

// Works from the extent and pointer offset stored at the press, not from the last extent, so steps
// do not add up errors and moving back restores the width. A column of 100 grabbed at 250 becomes
// 70 with the pointer at 220; at 180 the sum is 30 and the minimum applies.
void HeaderGestures::updateResize(QPointF position) {
  if (!activeResize_) return;
  const double q = along(position);
  const double least = axis_ == Axis::horizontal ? kMinColumnExtent : kMinRowExtent;
  const double extent = std::max(activeResize_->extent + (q - activeResize_->pointerOffset), least);
  auto& headers = table_.controller().tableDataController().headers(axis_);
  const auto index = activeResize_->index;
  if (std::fabs(headers.value().getHeaderExtentFor(index) - extent) >= kSmallestExtentChange) {
    headers.updateState([&](const VuduriHeaderState& s) { return s.setHeaderExtent(index, extent); });
  }
}

// Needs initialDragOffset_ to be set. Subtracting the displacement turns the strip's far end into
// content coordinates, the ones `local` uses: a width of 800 with a displacement of -30 ends at
// 830.
void HeaderGestures::updateDragScroll(double local) {
  auto& scroll = table_.controller().scroll();
  auto& model = table_.scrollModel();
  const auto& snapshot = table_.viewportContext().getAxisContextFor(axis_).value();
  const auto& layout = model.layout();
  const QRectF strip = axis_ == Axis::horizontal ? table_.scaffold().columnHeaders : table_.scaffold().rowHeaders;
  DragScrollData order;
  if (axis_ == Axis::horizontal) {
    const double d = layout.horizontalDisplacement;
    order = getHorizontalDragScrollData(d, snapshot.frozenExtent, *initialDragOffset_, local,
                                        strip.width() - d);
  } else {
    const double d = layout.verticalDisplacement;
    order = getVerticalDragScrollData(model.scrollingData(Axis::vertical), d, snapshot.frozenExtent,
                                      *initialDragOffset_, local, model.verticalPosition().pixels(),
                                      strip.height() - d, snapshot.extent);
  }
  scroll.applyDragScroll(order, axis_, snapshot.frozenRange.end);
}

// While the grid scrolls by itself the pointer may rest and send no moves, so the selection's
// focus is carried here to the header at the leading edge of the scroll. With 5 to 20 in view, end
// exclusive, scrolling toward the end focuses 19.
void HeaderGestures::onRangesChanged() {
  if (!table_.isGridAlive()) return;
  auto& grid = table_.controller();
  auto& selection = grid.selection();
  const auto* primary =
      dynamic_cast<const HeaderUserSelectionModel*>(&selection.userSelectionState().primarySelection());
  if (!primary) return;
  auto& scroll = grid.scroll();
  if (!scroll.isAutoScrolling(Axis::horizontal) && !scroll.isAutoScrolling(Axis::vertical)) return;
  const Range& visible = table_.viewportContext().getAxisContextFor(axis_).value().scrollableRange;
  std::int64_t header = primary->focus();
  switch (table_.scrollModel().position(axis_).userScrollDirection()) {
    case UserScrollDirection::towardStart:
      header = visible.start;
      break;
    case UserScrollDirection::towardEnd:
      header = visible.end - 1;
      break;
    case UserScrollDirection::idle:
      break;
  }
  selection.updateUserSelections(
      [&](const UserSelectionState& s) { return s.updateLastSelectionToHeaderSelection(axis_, header); });
}

// Common end of release and cancel. lastTap_ is left alone, since a double tap spans two releases.
// With a position the cursor is tested again for what now lies under the pointer.
void HeaderGestures::stopDragSelection(std::optional<QPointF> position) {
  initialDragOffset_.reset();
  pendingResize_.reset();
  activeResize_.reset();
  table_.controller().scroll().stopAutoScroll(axis_);
  if (position) {
    hover(*position);
  } else {
    setResizeCursor(false);
  }
}

}  // namespace tandrel::data_grid
