#pragma once

// Rows of Arrow record batches as blocks of grid cells: a block keeps its
// batch and makes a cell's data when the grid reads the cell, so the grid
// holds batches, not a cell object per cell.

#include "arrow/record_batch.h"
#include "components/data_grid/cell_data.h"
#include "components/data_grid/dataset/column_display.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::data_grid {

// The arrays of a batch for the displayed columns, in their order (null for
// a column the batch lacks). Decodes the batch: a malformed one throws.
class BatchColumns final {
public:
  BatchColumns(const ArrowRecordBatch& batch, const std::vector<std::string>& columns);

  [[nodiscard]] std::int64_t rowCount() const { return rows_; }
  [[nodiscard]] std::size_t columnCount() const { return arrays_.size(); }
  // The value of batch row `row` in displayed column `column`; null when the
  // batch lacks the column or the cell cannot be read.
  [[nodiscard]] ArrowValue valueAt(std::int64_t row, std::size_t column) const;
  // The array named `name` among the batch's columns (not only the shown).
  [[nodiscard]] const ArrowArray* arrayNamed(const std::string& name) const;

private:
  ArrowRecordBatch batch_;  // keeps the arrays' bytes
  std::vector<ArrowArrayPtr> arrays_;
  std::int64_t rows_ = 0;
};

using BatchColumnsPtr = std::shared_ptr<const BatchColumns>;

// Rows `from` … `from + count − 1` of a batch as grid rows `firstRow` …; the
// rows marked in `hidden` (indexed from `from`) have no cells.
class ArrowRowsBlock final : public VuduriCellBlock {
public:
  ArrowRowsBlock(BatchColumnsPtr columns, std::vector<ColumnDisplay> displays, std::int64_t from,
                 std::int64_t count, std::int64_t firstRow, std::vector<bool> hidden = {});

  [[nodiscard]] Range2D area() const override;
  [[nodiscard]] VuduriCellPtr cellAt(std::int64_t x, std::int64_t y) const override;

private:
  BatchColumnsPtr columns_;
  std::vector<ColumnDisplay> displays_;
  std::int64_t from_;
  std::int64_t count_;
  std::int64_t firstRow_;
  std::vector<bool> hidden_;
};

// A block without cells: clears the rows it covers.
class EmptyRowsBlock final : public VuduriCellBlock {
public:
  EmptyRowsBlock(std::int64_t columnCount, std::int64_t firstRow, std::int64_t rowCount)
      : area_{{0, firstRow}, {columnCount, firstRow + rowCount}} {}
  [[nodiscard]] Range2D area() const override { return area_; }
  [[nodiscard]] VuduriCellPtr cellAt(std::int64_t, std::int64_t) const override { return nullptr; }

private:
  Range2D area_;
};

// The displays of `columns`, in order.
[[nodiscard]] std::vector<ColumnDisplay> displaysInOrder(const ColumnDisplays& displays,
                                                         const std::vector<std::string>& columns);

}  // namespace tandrel::data_grid
