/*
 * Builds a dataset grid's controller from column names, displays and a row count, and hands its
 * base two parts: the table data with its headers, and the cells. The row count is not stored
 * apart but read from and written to the row header state. Disposal runs once, by call or from the
 * destructor.
 */
#include "components/data_grid/dataset/shared_controller.h"

#include "components/data_grid/dataset/shared_cell_data.h"
#include "core/errors.h"

#include <QString>

#include <algorithm>

namespace tandrel::data_grid {

namespace {

// Given to the cells controller as its check: a cell that asSharedCell does not recognise throws,
// any other passes through unchanged.
VuduriCellPtr checkedCell(const VuduriCellPtr& rawCell) {
  if (!asSharedCell(rawCell.get())) throw ArgumentError("rawCell", "Unexpected cell payload for Vuduri.");
  return rawCell;
}

}  // namespace

double initialColumnExtent(const std::string& name, ColumnDisplay display) {
  if (display == ColumnDisplay::image) return kImageColumnExtent;
  // A 2-letter name gives 64 and is raised to 160, 15 letters give 220, and 24 give 328, cut to
  // 320. The size counts UTF-16 units, not UTF-8 bytes.
  const double byName = 12.0 * double(QString::fromStdString(name).size()) + 40.0;
  return std::clamp(byName, 160.0, 320.0);
}

SharedVuduriController::SharedVuduriController(ColumnDisplays columnDisplays, const std::vector<std::string>& columns,
                                               std::int64_t rowCount)
    : columnDisplays_(std::move(columnDisplays)), columns_(columns) {
  std::vector<VuduriHeaderData> columnHeaders;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    columnHeaders.push_back({std::int64_t(c), initialColumnExtent(columns[c], displayOf(columnDisplays_, columns[c]))});
  }
  setTableDataController(std::make_unique<VuduriTableDataController>(*this, std::int64_t(columns.size()),
                                                                     columnHeaders, rowCount,
                                                                     std::vector<VuduriHeaderData>{}));
  // Image rows are taller: their height is the rows' default, so live rows
  // get it too and a million-row table keeps no entry per row.
  if (hasImageColumn(columnDisplays_)) {
    tableDataController().rows().setValue(VuduriHeaderState(rowCount, {}, kImageRowExtent));
  }
  setCellsController(std::make_unique<VuduriCellsController>(checkedCell));
}

SharedVuduriController::~SharedVuduriController() {
  if (!disposed_) dispose();
}

std::int64_t SharedVuduriController::rowCount() const { return tableDataController().rows().value().count(); }

void SharedVuduriController::setRowCount(std::int64_t count) {
  tableDataController().rows().updateState([count](const VuduriHeaderState& state) {
    // Growth keeps a larger elastic part; without one the table may shrink.
    const auto elastic = state.elasticCount() > state.count() ? std::max(state.elasticCount(), count) : count;
    // From count 100 and elastic 120, a new count of 110 keeps 120 and 130 raises it to 130. With
    // both at 100, a count of 50 lowers both.
    return state.copyWith(elastic, count);
  });
}

void SharedVuduriController::dispose() {
  if (disposed_) return;
  // Set before the parts go, so a nested or later call returns at once.
  disposed_ = true;
  cellsController().dispose();
  tableDataController().dispose();
  VuduriController::dispose();
}

}  // namespace tandrel::data_grid
