/*
 * Turns a selection state into pixel rectangles and borders, and paints them for one area of the
 * table, frozen or scrolling on each axis. update() reads the visible index ranges, refreshes the
 * secondary selections when the ranges or the state changed, and hands the primary rectangle to a
 * RectTween. paint() draws what update() stored, with the primary selection at the tween's current
 * place, and draws nothing until an update has found a visible selection. While it moves, the
 * tween asks for repaints through the layer's callback.
 */
#include "components/data_grid/widgets/selection_layer.h"

#include "components/data_grid/animation_timing.h"
#include "components/data_grid/table_data_controller.h"
#include "components/data_grid/viewport_context.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tandrel::data_grid {

namespace {

// More secondary selections than this share one fill of their union.
constexpr std::size_t kMaxSeparatelyFilled = 5;

SelectionAreaRanges rangesOf(const ViewportContextProvider& viewport, bool frozenColumns,
                             bool frozenRows) {
  const auto& columns = viewport.getAxisContextFor(Axis::horizontal).value();
  const auto& rows = viewport.getAxisContextFor(Axis::vertical).value();
  SelectionAreaRanges out;
  out.frozenColumns = frozenColumns;
  out.frozenRows = frozenRows;
  // A frozen axis shows the first indexes, so 2 frozen columns give the range 0 to 2, end
  // excluded.
  out.xRange = frozenColumns ? Range(0, std::int64_t(columns.frozenOffsets.size())) : columns.scrollableRange;
  out.yRange = frozenRows ? Range(0, std::int64_t(rows.frozenOffsets.size())) : rows.scrollableRange;
  return out;
}

// `rect` without the active cell, filled with `brush`.
void fillExcept(QPainter& painter, const QRectF& rect, const QRectF& active, const QBrush& brush) {
  if (active.isEmpty() || !active.intersects(rect)) {
    painter.fillRect(rect, brush);
    return;
  }
  QPainterPath area;
  area.addRect(rect);
  QPainterPath hole;
  hole.addRect(active);
  painter.fillPath(area.subtracted(hole), brush);
}

bool sidesOverlap(const Range& extent, const Range& visible) { return extent.overlaps(visible); }

}  // namespace

QRectF selectionPixelRect(const Range2D& bounded, const ViewportContextProvider& viewport,
                          const SelectionAreaRanges& area) {
  const double left = viewport.positionToPixel(bounded.leftTop.x, Axis::horizontal, area.frozenColumns).pixel;
  const double top = viewport.positionToPixel(bounded.leftTop.y, Axis::vertical, area.frozenRows).pixel;
  const double right =
      viewport.positionToPixel(bounded.rightBottom.x, Axis::horizontal, area.frozenColumns).pixel;
  const double bottom =
      viewport.positionToPixel(bounded.rightBottom.y, Axis::vertical, area.frozenRows).pixel;
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

SelectionBorder visibleSelectionBorder(const Range2D& bounded, const SelectionBorderSide& side,
                                       const SelectionAreaRanges& area) {
  const Range& x = area.xRange;
  const Range& y = area.yRange;
  SelectionBorder border;
  border.side = side;
  border.left = x.start <= bounded.leftTop.x && bounded.leftTop.x < x.end;
  border.top = y.start <= bounded.leftTop.y && bounded.leftTop.y < y.end;
  // The right and bottom tests also accept the range's end, because an edge there closes the last
  // visible column or row: with columns 0 to 10, a selection ending at 10 gets its right edge,
  // while one starting at 10 gets no left edge.
  border.right = x.start <= bounded.rightBottom.x && bounded.rightBottom.x <= x.end;
  border.bottom = y.start <= bounded.rightBottom.y && bounded.rightBottom.y <= y.end;
  return border;
}

void paintSelectionBorder(QPainter& painter, const QRectF& rect, const SelectionBorder& border) {
  const auto& side = border.side;
  if (side.isInvisible()) return;
  const double half = side.width / 2;
  // A stroke is centred on its path, so moving in by half the width keeps the border inside the
  // rectangle.
  const QRectF r = rect.adjusted(half, half, -half, -half);
  QPainterPath path(r.topLeft());
  // The path runs clockwise from the top left. A side that isn't drawn still moves the path on, so
  // the next one starts at its own corner, and neighbouring drawn sides are joined.
  auto step = [&](bool drawn, const QPointF& to) {
    if (drawn) {
      path.lineTo(to);
    } else {
      path.moveTo(to);
    }
  };
  step(border.top, r.topRight());
  step(border.right, r.bottomRight());
  step(border.bottom, r.bottomLeft());
  step(border.left, r.topLeft());
  QPen pen(side.paintColor(), side.width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.strokePath(path, pen);
}

UserSelectionState clampSelectionStateToTable(const UserSelectionState& state,
                                             const VuduriTableDataController& table) {
  bool changed = false;
  std::vector<UserSelectionPtr> list;
  list.reserve(state.selections().size());
  for (const auto& selection : state.selections()) {
    UserSelectionPtr next = selection;
    if (const auto* cell = dynamic_cast<const CellUserSelectionModel*>(selection.get())) {
      const auto anchor = table.clampCellCoordinateToTable(cell->anchor());
      const auto focus = table.clampCellCoordinateToTable(cell->focus());
      if (anchor != cell->anchor() || focus != cell->focus()) next = cell->copyWith(anchor, focus);
    } else if (const auto* header = dynamic_cast<const HeaderUserSelectionModel*>(selection.get())) {
      const auto anchor = table.clampHeaderIndexToTable(header->axis(), header->anchor());
      const auto focus = table.clampHeaderIndexToTable(header->axis(), header->focus());
      if (anchor != header->anchor() || focus != header->focus()) next = header->copyWith(anchor, focus);
    }
    // Compares pointers: a selection already inside the table keeps its own, and if all do, the
    // state is returned as it came. Selections that are neither cell nor header models pass
    // through untouched.
    changed = changed || next != selection;
    list.push_back(std::move(next));
  }
  return changed ? state.replaceSelections(std::move(list)) : state;
}

void RectTween::jumpTo(const QRectF& target) {
  // Both timers stop, so no callback of an earlier move fires after the jump.
  frames_.cancel();
  finish_.cancel();
  from_ = to_ = target;
}

void RectTween::moveTo(const QRectF& target, async::Duration duration) {
  if (duration.count() <= 0) {
    jumpTo(target);
    return;
  }
  // A repeated target lets a running move go on; starting again would prolong it with each update.
  if (target == to_) return;
  // Read before to_ and start_ change, so a redirected move starts from the place now shown:
  // halfway from left 0 to 100, the new move begins at 50.
  from_ = value();
  to_ = target;
  start_ = async::now();
  duration_ = duration;
  frames_ = async::Timer::periodic(kFrameInterval, [this] {
    if (onFrame_) onFrame_();
  });
  finish_ = async::Timer::singleShot(duration, [this] {
    frames_.cancel();
    // One more repaint for the end position, which the last periodic tick may have come too early
    // to show.
    if (onFrame_) onFrame_();
  });
}

QRectF RectTween::value() const {
  if (!isMoving()) return to_;
  // Linear progress, capped at 1 for a late tick: 50 ms into a move of 200 ms gives 0.25. The
  // division by 1000 brings the duration to milliseconds, the unit of millisBetween().
  const double t =
      std::clamp(millisBetween(start_, async::now()) / (double(duration_.count()) / 1000.0), 0.0, 1.0);
  auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  return QRectF(lerp(from_.left(), to_.left()), lerp(from_.top(), to_.top()),
                lerp(from_.width(), to_.width()), lerp(from_.height(), to_.height()));
}

SelectionLayer::SelectionLayer(bool frozenColumns, bool frozenRows, std::function<void()> requestRepaint)
    : requestRepaint_(std::move(requestRepaint)), tween_([this] {
        if (requestRepaint_) requestRepaint_();
      }) {
  ranges_.frozenColumns = frozenColumns;
  ranges_.frozenRows = frozenRows;
}

void SelectionLayer::clear() {
  state_.reset();
  // Without a key the next update() counts as a rebuild, so the primary selection jumps into place
  // instead of gliding.
  key_.reset();
  primary_.reset();
  secondary_.clear();
  tween_.jumpTo({});
}

void SelectionLayer::update(const UserSelectionState& state, const ViewportContextProvider& viewport,
                            const VuduriTableDataController& table, const VuduriStyle& style) {
  ranges_ = rangesOf(viewport, ranges_.frozenColumns, ranges_.frozenRows);
  const RangePairKey key{ranges_.xRange, ranges_.yRange};
  // Changed visible ranges count as a rebuild even if the selection stayed the same: the secondary
  // rectangles are worked out again, and the primary one jumps.
  const bool rebuilt = !key_ || !(*key_ == key);
  const bool stateChanged = !state_ || !(*state_ == state);
  key_ = key;
  state_ = state;
  // The brush is made anew only for a new colour; the NoBrush test covers the first call, when the
  // wanted colour may equal the initial fillColor_.
  if (style.selectionStyle.backgroundColor != fillColor_ || fill_.style() == Qt::NoBrush) {
    fillColor_ = style.selectionStyle.backgroundColor;
    fill_ = QBrush(fillColor_);
  }

  const auto visible = state.visibleSelections();
  if (visible.empty()) {
    primary_.reset();
    secondary_.clear();
    tween_.jumpTo({});
    return;
  }
  const auto active = viewport.getCellPosition(state.activeCellCoordinate());
  // An off-screen active cell leaves an empty rectangle, and the fills in paint() then cut nothing
  // out.
  activeCellRect_ = active.isHorizontallyOffscreen || active.isVerticallyOffscreen
                        ? QRectF()
                        : QRectF(active.left, active.top, active.width, active.height);
  const Range2D tableRange = table.tableRange();
  const auto& side = style.selectionStyle.borderSide;

  if (visible.size() <= 1) {
    secondary_.clear();
  } else if (rebuilt || stateChanged) {
    secondary_.clear();
    for (const auto& selection : state.secondarySelections()) {
      if (const auto* cell = dynamic_cast<const CellUserSelectionModel*>(selection.get())) {
        if (!sidesOverlap(cell->rect().xRange(), ranges_.xRange) ||
            !sidesOverlap(cell->rect().yRange(), ranges_.yRange)) {
          continue;
        }
      } else if (const auto* header = dynamic_cast<const HeaderUserSelectionModel*>(selection.get())) {
        // A header selection has a range on one axis only, so just that axis is tested, whereas a
        // cell selection must overlap the area on both.
        const Range& visibleRange = header->axis() == Axis::horizontal ? ranges_.xRange : ranges_.yRange;
        if (!sidesOverlap(header->range(), visibleRange)) continue;
      }
      const Range2D bounded = selection->bound(tableRange);
      secondary_.push_back({selectionPixelRect(bounded, viewport, ranges_),
                            visibleSelectionBorder(bounded, side, ranges_)});
    }
  }

  const auto& model = state.primarySelection();
  const Range2D bounded = model.bound(tableRange);
  Primary next;
  next.id = model.id();
  next.target = selectionPixelRect(bounded, viewport, ranges_);
  next.border = visibleSelectionBorder(bounded, side, ranges_);
  const auto* cell = dynamic_cast<const CellUserSelectionModel*>(&model);
  next.isSingleCell = cell && cell->isSingle();
  // Glides only when the same selection, by id, gets a new extent while the visible ranges stand
  // still. This needs the previous primary_, which is therefore replaced last.
  const bool glide = !rebuilt && primary_ && primary_->id == next.id;
  if (glide) {
    tween_.moveTo(next.target, style.selectionAnimationDuration);
  } else {
    tween_.jumpTo(next.target);
  }
  primary_ = std::move(next);
}

void SelectionLayer::paint(QPainter& painter) const {
  if (!primary_) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Up to 5 secondary selections are filled one by one, so a translucent colour gets denser where
  // they overlap; from 6 on, a single fill of the union gives an even tone.
  if (secondary_.size() > kMaxSeparatelyFilled) {
    QPainterPath covered;
    for (const auto& data : secondary_) {
      paintSelectionBorder(painter, data.rect, data.border);
      QPainterPath one;
      one.addRect(data.rect);
      covered = covered.united(one);
    }
    if (!activeCellRect_.isEmpty()) {
      QPainterPath hole;
      hole.addRect(activeCellRect_);
      covered = covered.subtracted(hole);
    }
    painter.fillPath(covered, fill_);
  } else {
    for (const auto& data : secondary_) {
      paintSelectionBorder(painter, data.rect, data.border);
      fillExcept(painter, data.rect, activeCellRect_, fill_);
    }
  }
  const QRectF rect = tween_.value();
  paintSelectionBorder(painter, rect, primary_->border);
  // A single selected cell gets only its border. The primary selection comes after the secondary
  // ones, so it lies on top of them.
  if (!primary_->isSingleCell) fillExcept(painter, rect, activeCellRect_, fill_);
  painter.restore();
}

}  // namespace tandrel::data_grid
