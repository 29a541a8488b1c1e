/*
 * Turns batch columns into grid cells on demand. BatchColumns matches the displayed names to
 * arrays once, and ArrowRowsBlock maps grid coordinates to batch rows and builds a new cell at
 * each read without keeping it.
 */
#include "components/data_grid/dataset/row_blocks.h"

#include "components/data_grid/dataset/shared_cell_data.h"

namespace tandrel::data_grid {

// The first array with a name wins. A name without an array still adds a null entry, so indexes
// stay those of the displayed columns.
BatchColumns::BatchColumns(const ArrowRecordBatch& batch, const std::vector<std::string>& columns)
    : batch_(batch), rows_(batch.length()) {
  const auto& arrays = batch.columns();
  arrays_.reserve(columns.size());
  for (const auto& name : columns) {
    ArrowArrayPtr found;
    for (const auto& array : arrays) {
      if (array && array->name() == name) {
        found = array;
        break;
      }
    }
    arrays_.push_back(std::move(found));
  }
}

ArrowValue BatchColumns::valueAt(std::int64_t row, std::size_t column) const {
  const auto& array = arrays_[column];
  if (!array || row < 0 || row >= array->length()) return {};
  // A value that throws when read becomes null, so one bad cell does not stop the others.
  try {
    return array->at(row);
  } catch (const std::exception&) {
    return {};
  }
}

const ArrowArray* BatchColumns::arrayNamed(const std::string& name) const {
  for (const auto& array : batch_.columns()) {
    if (array && array->name() == name) return array.get();
  }
  return nullptr;
}

ArrowRowsBlock::ArrowRowsBlock(BatchColumnsPtr columns, std::vector<ColumnDisplay> displays, std::int64_t from,
                               std::int64_t count, std::int64_t firstRow, std::vector<bool> hidden)
    : columns_(std::move(columns)),
      displays_(std::move(displays)),
      from_(from),
      count_(count),
      firstRow_(firstRow),
      hidden_(std::move(hidden)) {}

Range2D ArrowRowsBlock::area() const {
  // The far corner is exclusive, as in the bounds test of cellAt().
  return {{0, firstRow_}, {std::int64_t(columns_->columnCount()), firstRow_ + count_}};
}

VuduriCellPtr ArrowRowsBlock::cellAt(std::int64_t x, std::int64_t y) const {
  // Example: with from_ 100 and firstRow_ 500, grid row 503 has offset 3 and reads batch row 103.
  const std::int64_t offset = y - firstRow_;
  if (x < 0 || std::size_t(x) >= columns_->columnCount() || offset < 0 || offset >= count_) return nullptr;
  // `hidden_` may be shorter than the block; rows past its end are shown.
  if (std::size_t(offset) < hidden_.size() && hidden_[std::size_t(offset)]) return nullptr;
  const auto display = std::size_t(x) < displays_.size() ? displays_[std::size_t(x)] : ColumnDisplay::text;
  auto cell = std::make_shared<SharedVuduriCellData>(y, x, columns_->valueAt(from_ + offset, std::size_t(x)), display);
  return cell->isEmpty() ? nullptr : cell;
}

std::vector<ColumnDisplay> displaysInOrder(const ColumnDisplays& displays, const std::vector<std::string>& columns) {
  std::vector<ColumnDisplay> out;
  out.reserve(columns.size());
  for (const auto& column : columns) out.push_back(displayOf(displays, column));
  return out;
}

}  // namespace tandrel::data_grid
