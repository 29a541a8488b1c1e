#pragma once

// The content of one cell, and blocks of cells that a binding hands over as
// a whole.
//
// Equality decides whether a view may keep showing a cell: two cell data are
// equal when they are of the same concrete kind with the same id, position
// and emptiness and the same content. Content is the kind's to define, and
// includes the value, so that a value rewritten in place at the same
// position makes the cell's view change.

#include "components/data_grid/int_vector2.h"
#include "components/data_grid/range2d.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tandrel::data_grid {

class VuduriCellData {
public:
  virtual ~VuduriCellData() = default;

  // Chosen by whoever creates the cell (the dataset binding uses "row:column").
  [[nodiscard]] virtual const std::string& id() const = 0;
  [[nodiscard]] virtual IntVector2 position() const = 0;
  // Nothing to show; the cells controller treats it as no cell.
  [[nodiscard]] virtual bool isEmpty() const = 0;
  [[nodiscard]] bool isNotEmpty() const { return !isEmpty(); }

  [[nodiscard]] bool operator==(const VuduriCellData& other) const;
  [[nodiscard]] std::size_t hash() const;

protected:
  VuduriCellData() = default;
  VuduriCellData(const VuduriCellData&) = default;
  VuduriCellData& operator=(const VuduriCellData&) = default;

  // Called only with data of the same concrete kind: the value and whatever
  // decides how it is shown (its alignment, for instance).
  [[nodiscard]] virtual bool sameContent(const VuduriCellData& other) const = 0;
  [[nodiscard]] virtual std::size_t contentHash() const = 0;
};

using VuduriCellPtr = std::shared_ptr<const VuduriCellData>;

// Equal when both are absent or both hold equal data.
[[nodiscard]] bool sameCell(const VuduriCellPtr& a, const VuduriCellPtr& b);

// A rectangle of cells put in one operation, typically a batch of rows. The
// block keeps its rows in whatever form the binding received them and makes
// a cell's data only when the cell is read (shown, copied, measured), so a
// table of a million loaded rows holds its rows, not a cell object per cell.
class VuduriCellBlock {
public:
  virtual ~VuduriCellBlock() = default;

  // The cells the block stands for; fixed for the block's life. Cells of the
  // area without data are empty.
  [[nodiscard]] virtual Range2D area() const = 0;
  // The cell at (x, y) inside `area()`, or null when it has no data. It may
  // be made anew on every call; equal calls give equal data.
  [[nodiscard]] virtual VuduriCellPtr cellAt(std::int64_t x, std::int64_t y) const = 0;

protected:
  VuduriCellBlock() = default;
};

using VuduriCellBlockPtr = std::shared_ptr<const VuduriCellBlock>;

}  // namespace tandrel::data_grid
