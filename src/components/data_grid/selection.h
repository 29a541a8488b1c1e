#pragma once

// Selections: possibly unbounded rectangles of cells. The user's kinds are a
// cell rectangle, whole columns or rows, and the whole table; each has an id
// that reshaping keeps, an anchor (for the primary selection: the active
// cell) and a focus (the cell it extends to).

#include "components/data_grid/axis.h"
#include "components/data_grid/corner.h"
#include "components/data_grid/int_vector2.h"
#include "components/data_grid/range.h"
#include "components/data_grid/range2d.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::data_grid {

// The bounds of a selection: left and top inclusive, right and bottom
// exclusive; an absent bound is unbounded on that side.
struct SelectionBounds final {
  std::optional<std::int64_t> left;
  std::optional<std::int64_t> top;
  std::optional<std::int64_t> right;
  std::optional<std::int64_t> bottom;
  bool operator==(const SelectionBounds&) const = default;
};

class Selection {
public:
  virtual ~Selection() = default;
  [[nodiscard]] virtual SelectionBounds bounds() const = 0;
  // The selection's cells within `range` (normally the table range): each
  // present bound clamped into the range's bounds on its axis, each absent
  // one taken from the range. Bounding makes any selection safe to use.
  [[nodiscard]] Range2D bound(const Range2D& range) const;

protected:
  Selection() = default;
  Selection(const Selection&) = default;
  Selection& operator=(const Selection&) = default;
};

// A rectangle with the corner at which its anchor cell lies.
struct BoundedSelection final {
  Range2D rect;
  Corner anchorCorner = Corner::leftTop;

  // The cell at a corner of the rectangle (inside it).
  [[nodiscard]] IntVector2 cellAt(Corner corner) const;
  [[nodiscard]] IntVector2 anchor() const { return cellAt(anchorCorner); }
  // The cell at the corner opposite the anchor.
  [[nodiscard]] IntVector2 focus() const;
  [[nodiscard]] bool isSingle() const { return rect.size() == IntVector2{1, 1}; }
  [[nodiscard]] SelectionBounds bounds() const;
  bool operator==(const BoundedSelection&) const = default;
};

// A range of columns (horizontal) or rows (vertical) with the end at which
// its anchor header lies.
struct AxisBoundedSelection final {
  Range range;
  Axis axis = Axis::horizontal;
  RangeEdge anchorEdge = RangeEdge::leading;

  [[nodiscard]] std::int64_t anchor() const;
  [[nodiscard]] std::int64_t focus() const;
  // (index, 0) for columns, (0, index) for rows.
  [[nodiscard]] IntVector2 coordinateOf(std::int64_t index) const;
  [[nodiscard]] SelectionBounds bounds() const;
  bool operator==(const AxisBoundedSelection&) const = default;
};

class UserSelectionModel : public Selection {
public:
  enum class Kind { cell, header, table };

  [[nodiscard]] virtual Kind kind() const = 0;
  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] virtual IntVector2 anchorCoordinate() const = 0;
  [[nodiscard]] virtual IntVector2 focusCoordinate() const = 0;
  // Same concrete kind, same id and same shape.
  [[nodiscard]] virtual bool equals(const UserSelectionModel& other) const = 0;

protected:
  explicit UserSelectionModel(std::string id) : id_(std::move(id)) {}

private:
  std::string id_;
};

using UserSelectionPtr = std::shared_ptr<const UserSelectionModel>;

class CellUserSelectionModel final : public UserSelectionModel {
public:
  // Both cells lie inside the rectangle; the anchor corner follows from
  // where the anchor lies (ties on one axis resolve by the other). A new
  // random id unless one is given.
  [[nodiscard]] static std::shared_ptr<const CellUserSelectionModel> fromAnchorFocus(
      IntVector2 anchor, IntVector2 focus, std::optional<std::string> id = {});
  [[nodiscard]] static std::shared_ptr<const CellUserSelectionModel> fromSelectionModel(
      const UserSelectionModel& model, IntVector2 anchor, IntVector2 focus);
  [[nodiscard]] std::shared_ptr<const CellUserSelectionModel> copyWith(IntVector2 anchor,
                                                                      IntVector2 focus) const;

  [[nodiscard]] Kind kind() const override { return Kind::cell; }
  [[nodiscard]] const BoundedSelection& shape() const { return shape_; }
  [[nodiscard]] const Range2D& rect() const { return shape_.rect; }
  [[nodiscard]] IntVector2 leftTop() const { return shape_.rect.leftTop; }
  [[nodiscard]] IntVector2 rightBottom() const { return shape_.rect.rightBottom; }
  [[nodiscard]] Corner anchorCorner() const { return shape_.anchorCorner; }
  [[nodiscard]] IntVector2 anchor() const { return shape_.anchor(); }
  [[nodiscard]] IntVector2 focus() const { return shape_.focus(); }
  [[nodiscard]] bool isSingle() const { return shape_.isSingle(); }
  [[nodiscard]] IntVector2 anchorCoordinate() const override { return anchor(); }
  [[nodiscard]] IntVector2 focusCoordinate() const override { return focus(); }
  [[nodiscard]] SelectionBounds bounds() const override { return shape_.bounds(); }
  [[nodiscard]] bool equals(const UserSelectionModel& other) const override;

  CellUserSelectionModel(std::string id, BoundedSelection shape)
      : UserSelectionModel(std::move(id)), shape_(shape) {}

private:
  BoundedSelection shape_;
};

class HeaderUserSelectionModel final : public UserSelectionModel {
public:
  // start = min, end = max + 1; the anchor edge is trailing when the focus
  // lies before the anchor.
  [[nodiscard]] static std::shared_ptr<const HeaderUserSelectionModel> fromAnchorFocus(
      std::int64_t anchor, Axis axis, std::int64_t focus, std::optional<std::string> id = {});
  [[nodiscard]] static std::shared_ptr<const HeaderUserSelectionModel> fromSelectionModel(
      const UserSelectionModel& model, std::int64_t anchor, Axis axis, std::int64_t focus);
  [[nodiscard]] std::shared_ptr<const HeaderUserSelectionModel> copyWith(std::int64_t anchor,
                                                                        std::int64_t focus) const;

  [[nodiscard]] Kind kind() const override { return Kind::header; }
  [[nodiscard]] const AxisBoundedSelection& shape() const { return shape_; }
  [[nodiscard]] const Range& range() const { return shape_.range; }
  [[nodiscard]] Axis axis() const { return shape_.axis; }
  [[nodiscard]] RangeEdge anchorEdge() const { return shape_.anchorEdge; }
  [[nodiscard]] std::int64_t anchor() const { return shape_.anchor(); }
  [[nodiscard]] std::int64_t focus() const { return shape_.focus(); }
  [[nodiscard]] IntVector2 anchorCoordinate() const override {
    return shape_.coordinateOf(anchor());
  }
  [[nodiscard]] IntVector2 focusCoordinate() const override { return shape_.coordinateOf(focus()); }
  [[nodiscard]] SelectionBounds bounds() const override { return shape_.bounds(); }
  [[nodiscard]] bool equals(const UserSelectionModel& other) const override;

  HeaderUserSelectionModel(std::string id, AxisBoundedSelection shape)
      : UserSelectionModel(std::move(id)), shape_(shape) {}

private:
  AxisBoundedSelection shape_;
};

class TableUserSelectionModel final : public UserSelectionModel {
public:
  // The model's id and anchor.
  [[nodiscard]] static std::shared_ptr<const TableUserSelectionModel> fromSelectionModel(
      const UserSelectionModel& model);

  [[nodiscard]] Kind kind() const override { return Kind::table; }
  [[nodiscard]] IntVector2 anchorCoordinate() const override { return anchor_; }
  // A table selection extends to nowhere in particular: its anchor.
  [[nodiscard]] IntVector2 focusCoordinate() const override { return anchor_; }
  [[nodiscard]] SelectionBounds bounds() const override { return {}; }
  [[nodiscard]] bool equals(const UserSelectionModel& other) const override;

  TableUserSelectionModel(std::string id, IntVector2 anchor)
      : UserSelectionModel(std::move(id)), anchor_(anchor) {}

private:
  IntVector2 anchor_;
};

}  // namespace tandrel::data_grid
