#pragma once

// The one object through which every part of the grid reaches its state:
// the table's shape, its cells, the user's selections, scrolling and the
// inline editor. A concrete grid controller supplies the table data and
// cells controllers while it is being constructed; the others come into
// being on first use. The controller owns all five.

#include "components/data_grid/cells_controller.h"
#include "components/data_grid/inline_editor_controller.h"
#include "components/data_grid/scroll_controller.h"
#include "components/data_grid/selection_controller.h"
#include "components/data_grid/table_data_controller.h"

#include <memory>
#include <vector>

namespace tandrel::data_grid {

class VuduriController {
public:
  virtual ~VuduriController();
  VuduriController(const VuduriController&) = delete;
  VuduriController& operator=(const VuduriController&) = delete;

  // Throw StateError while the concrete controller has not supplied them.
  [[nodiscard]] VuduriTableDataController& tableDataController() const;
  [[nodiscard]] VuduriCellsController& cellsController() const;
  [[nodiscard]] VuduriSelectionController& selection();
  [[nodiscard]] VuduriScrollController& scroll();
  [[nodiscard]] VuduriInlineEditorController& inlineEditor();

  // Disposes the selection, detaches scrolling and disposes the inline
  // editor (creating any of them not used yet). A concrete controller
  // disposes its cells and then its table data controller before this.
  virtual void dispose();

protected:
  VuduriController() = default;
  // Each may be set once; a second time throws StateError naming the field.
  void setTableDataController(std::unique_ptr<VuduriTableDataController> controller);
  void setCellsController(std::unique_ptr<VuduriCellsController> controller);

private:
  // Declared first, destroyed last: the table data controller listens to it.
  std::unique_ptr<VuduriSelectionController> selection_;
  std::unique_ptr<VuduriScrollController> scroll_;
  std::unique_ptr<VuduriInlineEditorController> inlineEditor_;
  std::unique_ptr<VuduriTableDataController> tableData_;
  std::unique_ptr<VuduriCellsController> cells_;
};

// A grid controller over its own table data and cells controllers, for
// owners that need nothing more (static tables, tests, benchmarks).
class BasicVuduriController final : public VuduriController {
public:
  BasicVuduriController(std::int64_t columnCount, std::int64_t rowCount,
                        const std::vector<VuduriHeaderData>& columnHeaders = {},
                        const std::vector<VuduriHeaderData>& rowHeaders = {},
                        VuduriCellsController::CellDecoder decoder = {});
  void dispose() override;
};

}  // namespace tandrel::data_grid
