/*
 * Wraps cells and blocks as operations that reject null on construction, which lets the later code
 * dereference them unchecked, and reports which cells an operation writes.
 */
#include "components/data_grid/cell_operation.h"

namespace tandrel::data_grid {

PutCellOperation::PutCellOperation(VuduriCellPtr cell) : cell_(std::move(cell)) {
  if (!cell_) throw ArgumentError("cell", "A put operation needs a cell.");
}

std::string PutCellOperation::toString() const {
  return "PutCellOperation:" + cell_->position().toString();
}

PutCellBlockOperation::PutCellBlockOperation(VuduriCellBlockPtr block) : block_(std::move(block)) {
  if (!block_) throw ArgumentError("block", "A block operation needs a block.");
  // Read only after the null check, and kept because a block's area is fixed.
  area_ = block_->area();
}

std::string PutCellBlockOperation::toString() const {
  return "PutCellBlockOperation:" + area_.toString();
}

Range2D touchedArea(const CellOperation& operation) {
  if (const auto* put = std::get_if<PutCellOperation>(&operation)) {
    const auto at = put->cell()->position();
    // The end is exclusive: a cell at (3, 5) covers (3, 5) to (4, 6).
    return {at, {at.x + 1, at.y + 1}};
  }
  return std::get<PutCellBlockOperation>(operation).area();
}

bool touches(const CellOperation& operation, const Range2D& rect) {
  if (const auto* put = std::get_if<PutCellOperation>(&operation)) {
    return rect.containsVector(put->cell()->position());
  }
  const auto& area = std::get<PutCellBlockOperation>(operation).area();
  // Both axes must overlap; sharing only columns or only rows touches nothing.
  return (area.xRange() & rect.xRange()).isNotNil() && (area.yRange() & rect.yRange()).isNotNil();
}

}  // namespace tandrel::data_grid
