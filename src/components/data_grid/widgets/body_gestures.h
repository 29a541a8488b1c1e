#pragma once

// Pointer input over the table's body: a click selects the pressed cell when
// the button is released; a drag selects from the pressed cell to the cell
// under the pointer and scrolls automatically near the body's edges, the
// selection following the leading edge while it scrolls; a double click
// opens the inline editor on the cell. Only the primary button selects.
//
// Cells come from the pointer's position in the body's content, clamped to
// the table, so a pointer far outside still maps to a cell.

#include "components/data_grid/int_vector2.h"
#include "core/subscription.h"

#include <QPointF>

#include <optional>

namespace tandrel::data_grid {

class SliverVuduriTable;

class TableBodyGestures final {
public:
  explicit TableBodyGestures(SliverVuduriTable& table);
  ~TableBodyGestures();

  // Positions are in the table's viewport coordinates.
  void press(QPointF position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, bool isMouse);
  void move(QPointF position, Qt::KeyboardModifiers modifiers);
  void release(QPointF position, Qt::KeyboardModifiers modifiers);
  // The second press of a double click.
  void doublePress(QPointF position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                   bool isMouse);
  void cancel();

  [[nodiscard]] bool isDragging() const { return isDragging_; }
  [[nodiscard]] const std::optional<IntVector2>& pointerDownCell() const { return pointerDownCell_; }
  [[nodiscard]] const std::optional<IntVector2>& lastDragCell() const { return lastDragCell_; }

private:
  struct Details {
    QPointF localPosition;  // in the body's content coordinates
    IntVector2 cell;
  };
  [[nodiscard]] Details detailsAt(QPointF position) const;
  void startDrag(QPointF position, Qt::KeyboardModifiers modifiers);
  void updateDrag(QPointF position, Qt::KeyboardModifiers modifiers);
  void updateDragScroll(QPointF localPosition);
  void onRangesChanged();
  void stopDragSelection();
  void resetGestureState();

  SliverVuduriTable& table_;
  std::optional<IntVector2> pointerDownCell_;
  bool pointerIsDown_ = false;
  bool isDragging_ = false;
  std::optional<IntVector2> lastDragCell_;
  std::optional<QPointF> dragStartPosition_;
  QPointF pressPosition_;
  Subscription rangesListener_;
};

}  // namespace tandrel::data_grid
