#pragma once

// The user's selections as one body area paints them. The primary selection
// is a frame with a tint that leaves the active cell clear, and it glides
// (linearly, over the style's duration on the current clock) when it is
// reshaped under the same id; the others are framed and tinted one by one,
// so overlaps show darker, or, past five of them, tinted once as a union.
// An area paints only the edges that lie inside its own visible headers.
//
// Geometry, fills and the frame's target are worked out when the selections
// or the visible ranges change, not at every paint.

#include "async/clock.h"
#include "components/data_grid/range.h"
#include "components/data_grid/range2d.h"
#include "components/data_grid/selection.h"
#include "components/data_grid/user_selection_state.h"
#include "components/data_grid/widgets/vuduri_style.h"
#include "core/timestamp.h"

#include <QBrush>
#include <QRectF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace tandrel::data_grid {

class ViewportContextProvider;
class VuduriTableDataController;

struct SelectionRenderData final {
  QRectF rect;  // in the area's content coordinates
  SelectionBorder border;
  bool operator==(const SelectionRenderData&) const = default;
};

// Which headers an area shows, per axis.
struct SelectionAreaRanges final {
  Range xRange;
  Range yRange;
  bool frozenColumns = false;
  bool frozenRows = false;
};

// The selection's pixel rectangle (bounded to the table) in content
// coordinates.
[[nodiscard]] QRectF selectionPixelRect(const Range2D& bounded, const ViewportContextProvider& viewport,
                                        const SelectionAreaRanges& area);
// The edges of a bounded selection that lie within the area's headers.
[[nodiscard]] SelectionBorder visibleSelectionBorder(const Range2D& bounded,
                                                     const SelectionBorderSide& side,
                                                     const SelectionAreaRanges& area);
// Strokes the painted edges inside `rect`; nothing for an invisible side.
void paintSelectionBorder(QPainter& painter, const QRectF& rect, const SelectionBorder& border);

// The selections with anchors and focuses pulled inside the table; the same
// state when none changed (what the table does when it loses focus).
[[nodiscard]] UserSelectionState clampSelectionStateToTable(const UserSelectionState& state,
                                                           const VuduriTableDataController& table);

// A rectangle moving linearly to its target on the current clock.
class RectTween final {
public:
  // `onFrame` is called at every frame while it moves and when it arrives.
  explicit RectTween(std::function<void()> onFrame) : onFrame_(std::move(onFrame)) {}

  // Jumps when `duration` is zero, else moves from where it is now.
  void moveTo(const QRectF& target, async::Duration duration);
  void jumpTo(const QRectF& target);
  [[nodiscard]] QRectF value() const;
  [[nodiscard]] QRectF target() const { return to_; }
  [[nodiscard]] bool isMoving() const { return finish_.isActive(); }

private:
  std::function<void()> onFrame_;
  QRectF from_;
  QRectF to_;
  Timestamp start_;
  async::Duration duration_{0};
  async::Timer frames_;
  async::Timer finish_;
};

class SelectionLayer final {
public:
  // What the primary frame paints, before the tween places it.
  struct Primary final {
    std::string id;
    QRectF target;
    SelectionBorder border;
    bool isSingleCell = false;
  };

  SelectionLayer(bool frozenColumns, bool frozenRows, std::function<void()> requestRepaint);

  // Takes in the current selections and viewport. A change of the area's
  // visible ranges builds the layer anew, so the frame does not glide across
  // it; a reshaped primary selection with the same id glides.
  void update(const UserSelectionState& state, const ViewportContextProvider& viewport,
              const VuduriTableDataController& table, const VuduriStyle& style);
  // Forgets everything (nothing is shown).
  void clear();

  void paint(QPainter& painter) const;

  [[nodiscard]] const SelectionAreaRanges& ranges() const { return ranges_; }
  [[nodiscard]] const std::optional<Primary>& primary() const { return primary_; }
  [[nodiscard]] QRectF primaryRect() const { return tween_.value(); }
  [[nodiscard]] bool isAnimating() const { return tween_.isMoving(); }
  [[nodiscard]] QRectF activeCellRect() const { return activeCellRect_; }
  [[nodiscard]] const std::vector<SelectionRenderData>& secondary() const { return secondary_; }

private:
  SelectionAreaRanges ranges_;
  std::function<void()> requestRepaint_;
  std::optional<UserSelectionState> state_;
  std::optional<RangePairKey> key_;
  std::optional<Primary> primary_;
  std::vector<SelectionRenderData> secondary_;
  QRectF activeCellRect_;
  QBrush fill_;
  QColor fillColor_;
  RectTween tween_;
};

}  // namespace tandrel::data_grid
