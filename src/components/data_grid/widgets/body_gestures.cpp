/*
 * Turns presses, moves and releases over the table body into intents, which VuduriActions delivers
 * to the handlers registered on the viewport or its parents. A press merely records the cell and
 * point. A move past the drag distance sends a start intent and then updates, while a release
 * without a drag sends the start intent by itself. During a drag two sources extend the selection:
 * pointer moves through updateDrag and range changes through onRangesChanged. Both compare against
 * lastDragCell_, which stays empty outside a drag and so also switches the range listener off.
 */
#include "components/data_grid/widgets/body_gestures.h"

#include "components/data_grid/drag_scroll.h"
#include "components/data_grid/vuduri_controller.h"
#include "components/data_grid/widgets/grid_actions.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"

#include <QApplication>
#include <QLineF>

#include <cmath>

namespace tandrel::data_grid {

namespace {

// The visible range excludes its end, so scrolling toward the end over rows 10 to 30 yields row
// 29, and scrolling toward the start yields row 10. An axis that is not scrolling keeps the index
// passed in.
std::int64_t leadingEdgeIndex(UserScrollDirection direction, std::int64_t kept, const Range& visible) {
  switch (direction) {
    case UserScrollDirection::towardStart:
      return visible.start;
    case UserScrollDirection::towardEnd:
      return visible.end - 1;
    case UserScrollDirection::idle:
      break;
  }
  return kept;
}

}  // namespace

TableBodyGestures::TableBodyGestures(SliverVuduriTable& table) : table_(table) {
  rangesListener_ = table_.viewportContext().addListener([this] { onRangesChanged(); });
}

TableBodyGestures::~TableBodyGestures() = default;

TableBodyGestures::Details TableBodyGestures::detailsAt(QPointF position) const {
  const QPointF local = table_.bodyContentPosition(position);
  return {local, table_.cellAt(position)};
}

void TableBodyGestures::press(QPointF position, Qt::MouseButtons buttons, Qt::KeyboardModifiers,
                              bool isMouse) {
  // The comparison is with the exact button set, so left held together with another button is
  // refused too. Input that is not from a mouse skips this test and may start a gesture with
  // whatever buttons it reports.
  if (isMouse && buttons != Qt::LeftButton) {
    // Secondary and middle presses leave the selection alone.
    pointerDownCell_.reset();
    pointerIsDown_ = false;
    isDragging_ = false;
    return;
  }
  pointerDownCell_ = detailsAt(position).cell;
  pointerIsDown_ = true;
  isDragging_ = false;
  pressPosition_ = position;
}

void TableBodyGestures::doublePress(QPointF position, Qt::MouseButtons buttons,
                                    Qt::KeyboardModifiers modifiers, bool isMouse) {
  // The press is recorded first, so that the double tap on one cell finds
  // its cell and opens the editor there.
  press(position, buttons, modifiers, isMouse);
  // A press refused for its button leaves no recorded cell, so a double click with another button
  // opens nothing.
  if (!pointerIsDown_ || !pointerDownCell_) return;
  const IntVector2 cell = detailsAt(position).cell;
  if (cell == *pointerDownCell_) {
    VuduriActions::invoke(table_.viewport(), OpenInlineEditorIntent{cell}, modifiers);
  }
}

void TableBodyGestures::move(QPointF position, Qt::KeyboardModifiers modifiers) {
  if (!pointerIsDown_) return;
  if (!isDragging_) {
    // Until the pointer is this far from the press point the gesture still counts as a click, so a
    // slight tremor does not become a drag.
    if (QLineF(pressPosition_, position).length() < QApplication::startDragDistance()) return;
    // The pointer has already travelled some pixels: the position where the
    // drag is recognised counts as its first update too.
    startDrag(position, modifiers);
  }
  updateDrag(position, modifiers);
}

void TableBodyGestures::startDrag(QPointF position, Qt::KeyboardModifiers modifiers) {
  const Details details = detailsAt(position);
  // From the cell the button went down on, even when the pointer has
  // crossed into a neighbour before the drag was recognised.
  const IntVector2 start = pointerDownCell_.value_or(details.cell);
  isDragging_ = true;
  lastDragCell_ = start;
  VuduriActions::invoke(table_.viewport(), TableBodySelectionStartIntent{start}, modifiers);
  // Drag scrolling measures from the point where the drag was recognised, in content coordinates,
  // and not from the press position, which is in viewport coordinates.
  dragStartPosition_ = details.localPosition;
}

void TableBodyGestures::updateDrag(QPointF position, Qt::KeyboardModifiers modifiers) {
  const Details details = detailsAt(position);
  // Moves inside one cell send no intent. The first update after startDrag is also silent when the
  // pointer is still over the pressed cell, since that cell was just stored.
  if (!lastDragCell_ || *lastDragCell_ != details.cell) {
    VuduriActions::invoke(table_.viewport(), TableBodySelectionUpdateIntent{details.cell}, modifiers);
  }
  lastDragCell_ = details.cell;
  // Runs even when the cell is unchanged, because the distance to the body's edges changes with
  // each pixel of movement.
  updateDragScroll(details.localPosition);
}

void TableBodyGestures::updateDragScroll(QPointF local) {
  if (!dragStartPosition_) return;
  auto& model = table_.scrollModel();
  auto& viewport = table_.viewportContext();
  auto& scroll = table_.controller().scroll();
  const auto& layout = model.layout();
  const auto& columns = viewport.getAxisContextFor(Axis::horizontal).value();
  const auto& rows = viewport.getAxisContextFor(Axis::vertical).value();
  const QRectF body = table_.scaffold().body;
  // The body's content, where `local` lies, is as wide as the body plus the
  // part of the first header scrolled out.
  const double width = body.width() - layout.horizontalDisplacement;
  const double height = body.height() - layout.verticalDisplacement;
  const auto horizontal = getHorizontalDragScrollData(layout.horizontalDisplacement, columns.frozenExtent,
                                                      dragStartPosition_->x(), local.x(), width);
  const auto vertical = getVerticalDragScrollData(
      model.scrollingData(Axis::vertical), layout.verticalDisplacement, rows.frozenExtent,
      dragStartPosition_->y(), local.y(), model.verticalPosition().pixels(), height, rows.extent);
  scroll.applyDragScroll(horizontal, Axis::horizontal, columns.frozenRange.end);
  scroll.applyDragScroll(vertical, Axis::vertical, rows.frozenRange.end);
}

void TableBodyGestures::onRangesChanged() {
  // Ranges also change through scrolling that no drag caused; without a last drag cell such
  // changes leave the selection alone.
  if (!lastDragCell_ || !table_.isGridAlive()) return;
  auto& model = table_.scrollModel();
  auto& viewport = table_.viewportContext();
  const IntVector2 cell{
      leadingEdgeIndex(model.horizontalPosition().userScrollDirection(), lastDragCell_->x,
                       viewport.getAxisContextFor(Axis::horizontal).value().scrollableRange),
      leadingEdgeIndex(model.verticalPosition().userScrollDirection(), lastDragCell_->y,
                       viewport.getAxisContextFor(Axis::vertical).value().scrollableRange)};
  if (cell != *lastDragCell_) {
    // With the pointer last at cell (5, 8) and rows 10 to 30 scrolling toward the end, this
    // extends the selection to (5, 29). lastDragCell_ is left as it was, so it goes on naming the
    // cell under the pointer.
    VuduriActions::invoke(table_.viewport(), TableBodySelectionUpdateIntent{cell}, Qt::NoModifier);
  }
}

void TableBodyGestures::release(QPointF, Qt::KeyboardModifiers modifiers) {
  // A drag has already sent its start intent, so a second one here would replace the dragged
  // selection with a single cell.
  if (pointerIsDown_ && !isDragging_ && pointerDownCell_) {
    VuduriActions::invoke(table_.viewport(), TableBodySelectionStartIntent{*pointerDownCell_}, modifiers);
  }
  resetGestureState();
}

void TableBodyGestures::cancel() { resetGestureState(); }

void TableBodyGestures::resetGestureState() {
  pointerDownCell_.reset();
  pointerIsDown_ = false;
  stopDragSelection();
}

// Reached on release and cancel alike, whether or not a drag was running. Clearing lastDragCell_
// and dragStartPosition_ is what ends the reactions of onRangesChanged and updateDragScroll.
void TableBodyGestures::stopDragSelection() {
  auto& scroll = table_.controller().scroll();
  scroll.stopAutoScroll(Axis::vertical);
  scroll.stopAutoScroll(Axis::horizontal);
  lastDragCell_.reset();
  dragStartPosition_.reset();
  isDragging_ = false;
}

}  // namespace tandrel::data_grid
