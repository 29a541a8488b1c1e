#pragma once

// Operations on the cell store, and the batch a caller fills.

#include "components/data_grid/cell_data.h"
#include "components/data_grid/range2d.h"
#include "core/errors.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tandrel::data_grid {

// Places one cell; an empty cell clears its position.
class PutCellOperation final {
public:
  // Throws ArgumentError("cell") for a null cell.
  explicit PutCellOperation(VuduriCellPtr cell);

  [[nodiscard]] const VuduriCellPtr& cell() const { return cell_; }
  [[nodiscard]] bool operator==(const PutCellOperation& other) const {
    return sameCell(cell_, other.cell_);
  }
  [[nodiscard]] std::size_t hash() const { return cell_->hash(); }
  // "PutCellOperation:IntVector2(x, y)".
  [[nodiscard]] std::string toString() const;

private:
  VuduriCellPtr cell_;
};

// Places a block of cells: inside its area the block's cells replace
// whatever was there, its empty cells included.
class PutCellBlockOperation final {
public:
  // Throws ArgumentError("block") for a null block.
  explicit PutCellBlockOperation(VuduriCellBlockPtr block);

  [[nodiscard]] const VuduriCellBlockPtr& block() const { return block_; }
  [[nodiscard]] const Range2D& area() const { return area_; }
  [[nodiscard]] bool operator==(const PutCellBlockOperation& other) const {
    return block_ == other.block_;
  }
  // "PutCellBlockOperation:Range2D(…)".
  [[nodiscard]] std::string toString() const;

private:
  VuduriCellBlockPtr block_;
  Range2D area_;
};

using CellOperation = std::variant<PutCellOperation, PutCellBlockOperation>;
using CellOperations = std::vector<CellOperation>;

// The cells an operation writes: one cell for a put, the area for a block.
[[nodiscard]] Range2D touchedArea(const CellOperation& operation);
// Whether the operation writes a cell inside `rect`.
[[nodiscard]] bool touches(const CellOperation& operation, const Range2D& rect);

// A batch under construction: operations in the order they were added.
class CellsModifier final {
public:
  explicit CellsModifier(std::shared_ptr<CellOperations> operations)
      : operations_(std::move(operations)) {}

  void putCell(VuduriCellPtr cell) { operations_->emplace_back(PutCellOperation(std::move(cell))); }
  void putBlock(VuduriCellBlockPtr block) {
    operations_->emplace_back(PutCellBlockOperation(std::move(block)));
  }
  // Callers may append operations directly.
  [[nodiscard]] CellOperations& operations() { return *operations_; }

private:
  std::shared_ptr<CellOperations> operations_;
};

// The operations of a batch changed while it was committed.
class ConcurrentModificationError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "ConcurrentModificationError"; }
};

}  // namespace tandrel::data_grid
