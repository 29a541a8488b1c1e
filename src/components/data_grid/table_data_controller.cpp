/*
 * Keeps the column and row header controllers together and answers questions about the table's
 * size from them. A selection change reaches handleSelectionChange(), which queues a microtask
 * that trims the elastic headers of both axes back to their counts. Indexes are clamped to the
 * data headers, while tableRange() also covers the elastic ones.
 */
#include "components/data_grid/table_data_controller.h"

#include "async/event_loop.h"
#include "components/data_grid/selection_controller.h"
#include "components/data_grid/vuduri_controller.h"

#include <algorithm>

namespace tandrel::data_grid {

VuduriTableDataController::VuduriTableDataController(
    VuduriController& parent, std::int64_t columnCount,
    const std::vector<VuduriHeaderData>& columnHeaders, std::int64_t rowCount,
    const std::vector<VuduriHeaderData>& rowHeaders)
    : parent_(parent),
      columns_(VuduriHeaderState(columnCount, columnHeaders, kDefaultColumnExtent)),
      rows_(VuduriHeaderState(rowCount, rowHeaders, kDefaultRowExtent)) {
  // Subscribes in the body, once both axes exist, since the handler reads them.
  selectionListener_ = parent_.selection().addListener([this] { handleSelectionChange(); });
}

VuduriTableDataController::~VuduriTableDataController() = default;

Range2D VuduriTableDataController::tableRange() const {
  return {{0, 0}, {columns_.value().totalCount(), rows_.value().totalCount()}};
}

std::int64_t VuduriTableDataController::getLastTableHeaderIndex(Axis axis) const {
  return std::max<std::int64_t>(headers(axis).value().count() - 1, 0);
}

std::int64_t VuduriTableDataController::clampHeaderIndexToTable(Axis axis, std::int64_t index) const {
  // With a count of 10, index 12 becomes 9 and -1 becomes 0. An empty axis also gives 0, although
  // no header exists there.
  return std::min(std::max<std::int64_t>(index, 0), getLastTableHeaderIndex(axis));
}

IntVector2 VuduriTableDataController::clampCellCoordinateToTable(IntVector2 coordinate) const {
  return {clampHeaderIndexToTable(Axis::horizontal, coordinate.x),
          clampHeaderIndexToTable(Axis::vertical, coordinate.y)};
}

void VuduriTableDataController::handleSelectionChange() {
  const auto& c = columns_.value();
  const auto& r = rows_.value();
  // Nothing is queued unless an axis has an elastic count above its count.
  if (c.count() >= c.elasticCount() && r.count() >= r.elasticCount()) return;
  // The counts are read when the task runs, not now.
  async::scheduleMicrotask([this, alive = lifetime_.weak()] {
    // The controller may be gone by the time the task runs, so this test has to come before any
    // use of its members.
    if (alive.expired()) return;
    columns_.updateElasticCount(columns_.value().count());
    rows_.updateElasticCount(rows_.value().count());
  });
}

Subscription VuduriTableDataController::addListener(std::function<void()> listener) {
  return addMergedListener(columns_, rows_, std::move(listener));
}

void VuduriTableDataController::dispose() {
  selectionListener_.cancel();
  // Ended before the axes are disposed, so that a trim still in the queue does not touch them.
  lifetime_.end();
  columns_.dispose();
  rows_.dispose();
}

}  // namespace tandrel::data_grid
