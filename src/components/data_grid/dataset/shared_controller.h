#pragma once

// The grid controller of the dataset grid (the dataset table view and the
// in-memory table): columns sized from their names, rows at the default
// height (taller in tables with an image column), cells that are always
// dataset cell data, and the columns' displays.

#include "components/data_grid/dataset/column_display.h"
#include "components/data_grid/vuduri_controller.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::data_grid {

inline constexpr double kImageColumnExtent = 220;
inline constexpr double kImageRowExtent = 180;

// 12 per character of the name plus 40, within 160 … 320; images 220.
[[nodiscard]] double initialColumnExtent(const std::string& name, ColumnDisplay display);

class SharedVuduriController final : public VuduriController {
public:
  SharedVuduriController(ColumnDisplays columnDisplays, const std::vector<std::string>& columns,
                         std::int64_t rowCount);
  ~SharedVuduriController() override;

  [[nodiscard]] const ColumnDisplays& columnDisplays() const { return columnDisplays_; }
  void updateColumnDisplays(ColumnDisplays displays) { columnDisplays_ = std::move(displays); }
  [[nodiscard]] const std::vector<std::string>& columns() const { return columns_; }

  // The rows the grid has (its row header count).
  [[nodiscard]] std::int64_t rowCount() const;
  // A new row count; an elastic part past the old count (a selection
  // beyond the end) stays.
  void setRowCount(std::int64_t count);

  // Disposes the cells, then the table data, then the rest.
  void dispose() override;
  [[nodiscard]] bool isDisposed() const { return disposed_; }

private:
  ColumnDisplays columnDisplays_;
  std::vector<std::string> columns_;
  bool disposed_ = false;
};

}  // namespace tandrel::data_grid
