#pragma once

// The table's shape: one header controller per axis. A listener added here
// hears every change of either axis.
//
// The elastic part of an axis (headers past the data, shown while the user
// selects beyond the end) shrinks back after each selection change, in a
// task queued after the current event, to the counts of that moment.

#include "async/future.h"
#include "components/data_grid/axis.h"
#include "components/data_grid/header_controller.h"
#include "components/data_grid/int_vector2.h"
#include "components/data_grid/range2d.h"
#include "core/subscription.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tandrel::data_grid {

class VuduriController;

class VuduriTableDataController final {
public:
  static constexpr double kDefaultColumnExtent = 120.0;
  static constexpr double kDefaultRowExtent = 48.0;

  // Registers with the parent's selection controller (creating it).
  VuduriTableDataController(VuduriController& parent, std::int64_t columnCount,
                            const std::vector<VuduriHeaderData>& columnHeaders,
                            std::int64_t rowCount, const std::vector<VuduriHeaderData>& rowHeaders);
  ~VuduriTableDataController();
  VuduriTableDataController(const VuduriTableDataController&) = delete;
  VuduriTableDataController& operator=(const VuduriTableDataController&) = delete;

  [[nodiscard]] VuduriController& parent() const { return parent_; }
  [[nodiscard]] VuduriHeaderController& columns() { return columns_; }
  [[nodiscard]] const VuduriHeaderController& columns() const { return columns_; }
  [[nodiscard]] VuduriHeaderController& rows() { return rows_; }
  [[nodiscard]] const VuduriHeaderController& rows() const { return rows_; }
  // columns on the horizontal axis, rows on the vertical one.
  [[nodiscard]] VuduriHeaderController& headers(Axis axis) {
    return axis == Axis::horizontal ? columns_ : rows_;
  }
  [[nodiscard]] const VuduriHeaderController& headers(Axis axis) const {
    return axis == Axis::horizontal ? columns_ : rows_;
  }

  // Every cell, the elastic part included.
  [[nodiscard]] Range2D tableRange() const;
  // max(count - 1, 0): elastic headers are not part of the table here.
  [[nodiscard]] std::int64_t getLastTableHeaderIndex(Axis axis) const;
  [[nodiscard]] std::int64_t clampHeaderIndexToTable(Axis axis, std::int64_t index) const;
  [[nodiscard]] IntVector2 clampCellCoordinateToTable(IntVector2 coordinate) const;

  void handleSelectionChange();

  [[nodiscard]] Subscription addListener(std::function<void()> listener);

  // Stops listening to the selection, then disposes both axes.
  void dispose();

private:
  VuduriController& parent_;
  VuduriHeaderController columns_;
  VuduriHeaderController rows_;
  Subscription selectionListener_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::data_grid
