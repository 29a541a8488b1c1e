#pragma once

// Pointer input over a header strip: the resize cursor near a header's
// trailing edge (6 pixels either side); a drag from there resizes the header
// (down to 40 pixels for a column, 24 for a row, with no upper limit); a
// click elsewhere selects the header and a drag selects a range of headers,
// scrolling automatically past the strip's ends while the selection follows;
// two clicks on the same header within 500 ms and 24 pixels fit it to its
// content (the auto-fit), and a click on a handle never selects.

#include "components/data_grid/axis.h"
#include "core/subscription.h"
#include "core/timestamp.h"

#include <QPointF>

#include <cstdint>
#include <optional>

namespace tandrel::data_grid {

class SliverVuduriTable;

inline constexpr double kResizeHandleReach = 6;
inline constexpr double kDoubleTapMaxDistance = 24;
inline constexpr std::int64_t kDoubleTapMaxMillis = 500;

class HeaderGestures final {
public:
  HeaderGestures(SliverVuduriTable& table, Axis axis);
  ~HeaderGestures();

  [[nodiscard]] Axis axis() const { return axis_; }

  // Positions are in the table's viewport coordinates; global ones in the
  // screen's.
  void hover(QPointF position);
  void leave();
  void press(QPointF position, QPointF globalPosition, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers);
  void move(QPointF position, QPointF globalPosition, Qt::KeyboardModifiers modifiers);
  void release(QPointF position, QPointF globalPosition, Qt::KeyboardModifiers modifiers);
  void cancel();

  [[nodiscard]] bool isAutoFitting() const { return isAutoFitting_; }
  [[nodiscard]] bool showsResizeCursor() const { return resizeCursor_; }
  [[nodiscard]] bool isResizing() const { return activeResize_.has_value(); }

  struct ResizeDetails {
    std::int64_t index = 0;
    double extent = 0;
    double pointerOffset = 0;
  };
  // The resize handle at a viewport position, if any.
  [[nodiscard]] std::optional<ResizeDetails> resizeHandleAt(QPointF position) const;
  // The header under a viewport position, clamped to the table.
  [[nodiscard]] std::int64_t headerAt(QPointF position) const;

private:
  struct TapDetails {
    std::int64_t index = 0;
    QPointF globalPosition;
    Timestamp time;
  };

  void tap(QPointF position, QPointF globalPosition, Qt::KeyboardModifiers modifiers);
  [[nodiscard]] bool handleAutoFitTap(QPointF globalPosition, std::int64_t index);
  void autoFitHeader(std::int64_t index);
  void startDrag(QPointF position, Qt::KeyboardModifiers modifiers);
  void updateResize(QPointF position);
  void updateDragScroll(double localPosition);
  void onRangesChanged();
  void stopDragSelection(std::optional<QPointF> position);
  void setResizeCursor(bool resize);
  [[nodiscard]] double along(QPointF position) const;

  SliverVuduriTable& table_;
  Axis axis_;
  bool isAutoFitting_ = false;
  bool resizeCursor_ = false;
  bool pointerIsDown_ = false;
  bool isDragging_ = false;
  QPointF pressPosition_;
  QPointF pressGlobalPosition_;
  std::optional<double> initialDragOffset_;
  std::optional<ResizeDetails> pendingResize_;
  std::optional<ResizeDetails> activeResize_;
  std::optional<TapDetails> lastTap_;
  Subscription rangesListener_;
};

}  // namespace tandrel::data_grid
