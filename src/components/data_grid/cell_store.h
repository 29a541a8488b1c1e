#pragma once

// The grid's cells, read by the views: at most one cell per (x, y), empty
// cells never held. Cells come either one by one or as blocks that stand for
// their cells; reading a block's cell makes its data then. Later writes win
// over earlier ones wherever they overlap.

#include "components/data_grid/cell_data.h"
#include "components/data_grid/matrix_map.h"
#include "components/data_grid/range.h"
#include "components/data_grid/range2d.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tandrel::data_grid {

class VuduriCellStore final {
  struct Layer {
    VuduriCellBlockPtr block;
    Range columns;
  };
  struct Segment {
    std::int64_t end = 0;
    std::vector<Layer> layers;  // the newest last
  };

public:
  using Action = std::function<void(const VuduriCellPtr& cell, std::int64_t x, std::int64_t y)>;

  // The cell at (x, y), or null.
  [[nodiscard]] VuduriCellPtr elementAt(std::int64_t x, std::int64_t y) const;
  [[nodiscard]] VuduriCellPtr operator[](IntVector2 at) const { return elementAt(at.x, at.y); }

  // For each row index in the given order and each column index in the given
  // order, the cells that exist; the cost is the window's, not the table's.
  template <class Columns, class Rows, class F>
  void forEachExistingItemOn(const Columns& columns, const Rows& rows, F&& action) const {
    for (std::int64_t y : rows) {
      const RowView row = rowView(y);
      if (!row.cells && !row.segment) continue;
      for (std::int64_t x : columns) {
        if (auto cell = cellIn(row, x, y)) action(cell, x, y);
      }
    }
  }
  void forEachExistingItemOn(const Range2D& area, const Action& action) const {
    forEachExistingItemOn(area.xRange().iterable(), area.yRange().iterable(), action);
  }
  // The cells of row y, columns ascending.
  void forEachInRow(std::int64_t y, const Action& action) const;
  // Every cell, rows ascending and columns ascending. It makes the data of
  // every block cell: callers bound what they read.
  void forEach(const Action& action) const;
  [[nodiscard]] bool isEmpty() const { return segments_.empty() && cells_.isEmpty(); }

  // Writing, for the cells controller's commit.
  void put(const VuduriCellPtr& cell);
  void putBlock(const VuduriCellBlockPtr& block, const Range2D& area);
  void clear();

private:
  struct RowView {
    const MatrixMap<VuduriCellPtr>::Row* cells = nullptr;
    const Segment* segment = nullptr;
  };
  [[nodiscard]] RowView rowView(std::int64_t y) const;
  [[nodiscard]] static VuduriCellPtr cellIn(const RowView& row, std::int64_t x, std::int64_t y);
  [[nodiscard]] bool blockCovers(std::int64_t x, std::int64_t y) const;
  [[nodiscard]] const Segment* segmentAt(std::int64_t y) const;
  void splitAt(std::int64_t y);
  void removeSingleCellsIn(const Range2D& area);

  std::map<std::int64_t, Segment> segments_;  // by first row; disjoint
  // Cells put one by one; a null item clears a block's cell.
  MatrixMap<VuduriCellPtr> cells_;
};

}  // namespace tandrel::data_grid
