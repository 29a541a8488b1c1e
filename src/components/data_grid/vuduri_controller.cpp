/*
 * Owns the grid's sub-controllers and hands out references to them. The table data and cells
 * controllers must be set exactly once before use, while the selection, scroll and inline editor
 * controllers are created on first access. BasicVuduriController fills in the two required ones in
 * its constructor.
 */
#include "components/data_grid/vuduri_controller.h"

#include "core/errors.h"

namespace tandrel::data_grid {

VuduriController::~VuduriController() = default;

VuduriTableDataController& VuduriController::tableDataController() const {
  // Using the accessor before the setter throws instead of dereferencing null.
  if (!tableData_) throw StateError("Field 'tableDataController' has not been initialized.");
  return *tableData_;
}

VuduriCellsController& VuduriController::cellsController() const {
  if (!cells_) throw StateError("Field 'cellsController' has not been initialized.");
  return *cells_;
}

VuduriSelectionController& VuduriController::selection() {
  if (!selection_) selection_ = std::make_unique<VuduriSelectionController>();
  return *selection_;
}

VuduriScrollController& VuduriController::scroll() {
  if (!scroll_) scroll_ = std::make_unique<VuduriScrollController>(*this);
  return *scroll_;
}

VuduriInlineEditorController& VuduriController::inlineEditor() {
  if (!inlineEditor_) inlineEditor_ = std::make_unique<VuduriInlineEditorController>();
  return *inlineEditor_;
}

void VuduriController::setTableDataController(std::unique_ptr<VuduriTableDataController> controller) {
  // Refusing a second controller keeps references already handed out from dangling, as the first
  // one is never replaced.
  if (tableData_) throw StateError("Field 'tableDataController' has already been initialized.");
  tableData_ = std::move(controller);
}

void VuduriController::setCellsController(std::unique_ptr<VuduriCellsController> controller) {
  if (cells_) throw StateError("Field 'cellsController' has already been initialized.");
  cells_ = std::move(controller);
}

void VuduriController::dispose() {
  // These go through the accessors, so a controller nobody has used yet is created here and then
  // shut down at once. The objects stay owned until destruction, so references to them remain
  // valid after dispose.
  selection().dispose();
  scroll().detach();
  inlineEditor().dispose();
}

BasicVuduriController::BasicVuduriController(std::int64_t columnCount, std::int64_t rowCount,
                                             const std::vector<VuduriHeaderData>& columnHeaders,
                                             const std::vector<VuduriHeaderData>& rowHeaders,
                                             VuduriCellsController::CellDecoder decoder) {
  // The base class is fully constructed by now, so passing *this is allowed.
  setTableDataController(std::make_unique<VuduriTableDataController>(*this, columnCount, columnHeaders,
                                                                     rowCount, rowHeaders));
  setCellsController(std::make_unique<VuduriCellsController>(std::move(decoder)));
}

void BasicVuduriController::dispose() {
  // The accessors throw when a controller is unset; the constructor has set both, so neither call
  // can throw for that reason. The base class then handles the remaining three.
  cellsController().dispose();
  tableDataController().dispose();
  VuduriController::dispose();
}

}  // namespace tandrel::data_grid
