/*
 * Computes the geometry behind cell, header and whole-table selections. A factory turns an anchor
 * and a focus into a half-open range plus the corner or edge where the anchor lies, and the shape
 * methods recover both cells from that pair. Models are handed out as shared pointers to const, so
 * a reshape builds a new model that carries the old id over. Callers holding a possibly unbounded
 * selection pass it through bound() to get a concrete rectangle.
 */
#include "components/data_grid/selection.h"

#include "core/uuid.h"

#include <algorithm>

namespace tandrel::data_grid {

namespace {

// Taking the max first and the min second gives hi when lo exceeds hi, a case std::clamp leaves
// undefined.
std::int64_t clampInto(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return std::min(std::max(v, lo), hi);
}

}  // namespace

Range2D Selection::bound(const Range2D& range) const {
  const auto b = bounds();
  const auto& lt = range.leftTop;
  const auto& rb = range.rightBottom;
  // Both edges clamp into the same interval, so a selection lying wholly outside collapses to zero
  // width: columns 12 to 15 in a range of 0 to 10 give left 10 and right 10.
  const auto left = b.left ? clampInto(*b.left, lt.x, rb.x) : lt.x;
  const auto right = b.right ? clampInto(*b.right, lt.x, rb.x) : rb.x;
  const auto top = b.top ? clampInto(*b.top, lt.y, rb.y) : lt.y;
  const auto bottom = b.bottom ? clampInto(*b.bottom, lt.y, rb.y) : rb.y;
  return Range2D::fromPoints({left, top}, {right, bottom});
}

// Right and bottom are exclusive, so the cells there sit one step inside. The rectangle must not
// be empty, or these cells would fall outside it.
IntVector2 BoundedSelection::cellAt(Corner corner) const {
  switch (corner) {
    case Corner::leftTop: return rect.leftTop;
    case Corner::rightTop: return {rect.rightBottom.x - 1, rect.leftTop.y};
    case Corner::leftBottom: return {rect.leftTop.x, rect.rightBottom.y - 1};
    case Corner::rightBottom: return rect.rightBottom - IntVector2{1, 1};
  }
  // Reached just for a value that is none of the four enumerators.
  return rect.leftTop;
}

IntVector2 BoundedSelection::focus() const {
  switch (anchorCorner) {
    case Corner::leftTop: return cellAt(Corner::rightBottom);
    case Corner::rightBottom: return cellAt(Corner::leftTop);
    case Corner::rightTop: return cellAt(Corner::leftBottom);
    case Corner::leftBottom: return cellAt(Corner::rightTop);
  }
  return rect.leftTop;
}

SelectionBounds BoundedSelection::bounds() const {
  return {rect.leftTop.x, rect.leftTop.y, rect.rightBottom.x, rect.rightBottom.y};
}

// The end is exclusive: for range 3 to 8 with a trailing anchor, the anchor is 7 and the focus is
// 3.
std::int64_t AxisBoundedSelection::anchor() const {
  return anchorEdge == RangeEdge::trailing ? range.end - 1 : range.start;
}

std::int64_t AxisBoundedSelection::focus() const {
  return anchorEdge == RangeEdge::trailing ? range.start : range.end - 1;
}

IntVector2 AxisBoundedSelection::coordinateOf(std::int64_t index) const {
  return axis == Axis::horizontal ? IntVector2{index, 0} : IntVector2{0, index};
}

SelectionBounds AxisBoundedSelection::bounds() const {
  // Rows stay unbounded for a column selection, so bound() fills them from the table range and the
  // selection follows the table as rows come and go.
  if (axis == Axis::horizontal) return {range.start, std::nullopt, range.end, std::nullopt};
  return {std::nullopt, range.start, std::nullopt, range.end};
}

std::shared_ptr<const CellUserSelectionModel> CellUserSelectionModel::fromAnchorFocus(
    IntVector2 a, IntVector2 f, std::optional<std::string> id) {
  BoundedSelection shape;
  shape.rect = {{std::min(a.x, f.x), std::min(a.y, f.y)},
                {std::max(a.x, f.x) + 1, std::max(a.y, f.y) + 1}};
  // The corner must make anchor() return a and focus() return f. For a = (5, 2) and f = (3, 7) the
  // rectangle is (3, 2) to (6, 8) and the anchor corner is rightTop. Ties on an axis are settled
  // by these first two tests, so the later branches see cells that differ on both axes.
  if (a.x <= f.x && a.y <= f.y) {
    shape.anchorCorner = Corner::leftTop;
  } else if (a.x >= f.x && a.y >= f.y) {
    shape.anchorCorner = Corner::rightBottom;
  } else if (a.x < f.x) {
    shape.anchorCorner = Corner::leftBottom;
  } else {
    shape.anchorCorner = Corner::rightTop;
  }
  return std::make_shared<const CellUserSelectionModel>(id ? std::move(*id) : newUuidV4(), shape);
}

std::shared_ptr<const CellUserSelectionModel> CellUserSelectionModel::fromSelectionModel(
    const UserSelectionModel& model, IntVector2 anchor, IntVector2 focus) {
  // The source may be of another kind; just its id carries over, which lets a header selection
  // become a cell selection under the same identity.
  return fromAnchorFocus(anchor, focus, model.id());
}

std::shared_ptr<const CellUserSelectionModel> CellUserSelectionModel::copyWith(
    IntVector2 anchor, IntVector2 focus) const {
  return fromAnchorFocus(anchor, focus, id());
}

bool CellUserSelectionModel::equals(const UserSelectionModel& other) const {
  // The cast gives null for another kind, which makes the models unequal. Ids count too, so two
  // models with the same rectangle but different ids differ.
  const auto* o = dynamic_cast<const CellUserSelectionModel*>(&other);
  return o && o->id() == id() && o->shape_ == shape_;
}

std::shared_ptr<const HeaderUserSelectionModel> HeaderUserSelectionModel::fromAnchorFocus(
    std::int64_t a, Axis axis, std::int64_t f, std::optional<std::string> id) {
  AxisBoundedSelection shape{{std::min(a, f), std::max(a, f) + 1}, axis,
                             f < a ? RangeEdge::trailing : RangeEdge::leading};
  return std::make_shared<const HeaderUserSelectionModel>(id ? std::move(*id) : newUuidV4(), shape);
}

std::shared_ptr<const HeaderUserSelectionModel> HeaderUserSelectionModel::fromSelectionModel(
    const UserSelectionModel& model, std::int64_t anchor, Axis axis, std::int64_t focus) {
  return fromAnchorFocus(anchor, axis, focus, model.id());
}

std::shared_ptr<const HeaderUserSelectionModel> HeaderUserSelectionModel::copyWith(
    std::int64_t anchor, std::int64_t focus) const {
  return fromAnchorFocus(anchor, axis(), focus, id());
}

bool HeaderUserSelectionModel::equals(const UserSelectionModel& other) const {
  const auto* o = dynamic_cast<const HeaderUserSelectionModel*>(&other);
  return o && o->id() == id() && o->shape_ == shape_;
}

std::shared_ptr<const TableUserSelectionModel> TableUserSelectionModel::fromSelectionModel(
    const UserSelectionModel& model) {
  // The source's focus and bounds are dropped, but its anchor stays, so the active cell does not
  // move when the selection widens to the whole table.
  return std::make_shared<const TableUserSelectionModel>(model.id(), model.anchorCoordinate());
}

bool TableUserSelectionModel::equals(const UserSelectionModel& other) const {
  const auto* o = dynamic_cast<const TableUserSelectionModel*>(&other);
  return o && o->id() == id() && o->anchor_ == anchor_;
}

}  // namespace tandrel::data_grid
