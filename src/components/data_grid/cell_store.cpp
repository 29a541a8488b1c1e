/*
 * Keeps cells in two layouts, a sparse matrix for those put singly and row segments holding stacks
 * of block layers. Reads take a row's view of both, then ask the matrix before the layers, so a
 * single entry wins over blocks beneath it. That order fits later writes winning only because
 * putBlock first removes the single entries in its area.
 */
#include "components/data_grid/cell_store.h"

#include <algorithm>
#include <set>

namespace tandrel::data_grid {

// Finds the last segment starting at or before y, then checks its end, as gaps may lie between
// segments. With [0,10) and [20,30), row 12 steps back to the first and yields null because 12 is
// past its end.
const VuduriCellStore::Segment* VuduriCellStore::segmentAt(std::int64_t y) const {
  auto it = segments_.upper_bound(y);
  if (it == segments_.begin()) return nullptr;
  --it;
  return y < it->second.end ? &it->second : nullptr;
}

VuduriCellStore::RowView VuduriCellStore::rowView(std::int64_t y) const {
  return {cells_.row(y), segmentAt(y)};
}

VuduriCellPtr VuduriCellStore::cellIn(const RowView& row, std::int64_t x, std::int64_t y) {
  if (row.cells) {
    // A found entry ends the search even when it is null: that null hides the block's cell.
    if (const auto* single = row.cells->find(x)) return *single;
  }
  if (!row.segment) return nullptr;
  for (auto layer = row.segment->layers.rbegin(); layer != row.segment->layers.rend(); ++layer) {
    // The newest layer covering x decides alone. If its cell is empty the answer is null, and
    // older layers don't show through.
    if (!layer->columns.contains(x)) continue;
    auto cell = layer->block->cellAt(x, y);
    return cell && !cell->isEmpty() ? cell : nullptr;
  }
  return nullptr;
}

VuduriCellPtr VuduriCellStore::elementAt(std::int64_t x, std::int64_t y) const {
  return cellIn(rowView(y), x, y);
}

bool VuduriCellStore::blockCovers(std::int64_t x, std::int64_t y) const {
  const Segment* segment = segmentAt(y);
  if (!segment) return false;
  return std::any_of(segment->layers.begin(), segment->layers.end(),
                     [x](const Layer& l) { return l.columns.contains(x); });
}

void VuduriCellStore::forEachInRow(std::int64_t y, const Action& action) const {
  const RowView row = rowView(y);
  // The set merges single and block columns, so a column in both is visited once and the order
  // ascends.
  std::set<std::int64_t> columns;
  if (row.cells) {
    for (const auto& [x, cell] : *row.cells) columns.insert(x);
  }
  if (row.segment) {
    for (const auto& layer : row.segment->layers) {
      for (auto x : layer.columns.iterable()) columns.insert(x);
    }
  }
  for (auto x : columns) {
    if (auto cell = cellIn(row, x, y)) action(cell, x, y);
  }
}

// Merges two ascending row sequences. With single rows 1, 5, 12 and a segment [4,8), it visits 1,
// then 4 to 7, skips 5 as already read with the segment, then visits 12.
void VuduriCellStore::forEach(const Action& action) const {
  std::set<std::int64_t> singleRows;
  cells_.forEachRow([&](std::int64_t y, const auto&) { singleRows.insert(y); });
  auto single = singleRows.begin();
  for (const auto& [start, segment] : segments_) {
    for (; single != singleRows.end() && *single < start; ++single) forEachInRow(*single, action);
    for (auto y = start; y < segment.end; ++y) forEachInRow(y, action);
    while (single != singleRows.end() && *single < segment.end) ++single;
  }
  for (; single != singleRows.end(); ++single) forEachInRow(*single, action);
}

void VuduriCellStore::put(const VuduriCellPtr& cell) {
  const auto at = cell->position();
  if (!cell->isEmpty()) {
    cells_.put(cell, at.x, at.y);
  } else if (blockCovers(at.x, at.y)) {
    // Removing the entry would let the block's cell reappear, so a null is stored over it.
    cells_.put(nullptr, at.x, at.y);
  } else {
    cells_.remove(at.x, at.y);
  }
}

void VuduriCellStore::splitAt(std::int64_t y) {
  auto it = segments_.upper_bound(y);
  if (it == segments_.begin()) return;
  --it;
  if (it->first == y || y >= it->second.end) return;
  // Copied before the left part is shortened, since it needs the old end. Splitting [0,10) at 4
  // gives [0,4) and [4,10) with the same layers.
  Segment right{it->second.end, it->second.layers};
  it->second.end = y;
  segments_.emplace(y, std::move(right));
}

void VuduriCellStore::removeSingleCellsIn(const Range2D& area) {
  std::vector<IntVector2> doomed;
  const auto rows = area.yRange();
  const auto columns = area.xRange();
  // Walks whichever is smaller, the area's rows or the stored rows, so a huge area over few cells
  // stays cheap.
  if (std::uint64_t(rows.length()) <= cells_.rowCount()) {
    for (auto y : rows.iterable()) {
      cells_.forEachInRow(y, [&](const VuduriCellPtr&, std::int64_t x, std::int64_t) {
        if (columns.contains(x)) doomed.push_back({x, y});
      });
    }
  } else {
    cells_.forEach([&](const VuduriCellPtr&, std::int64_t x, std::int64_t y) {
      if (columns.contains(x) && rows.contains(y)) doomed.push_back({x, y});
    });
  }
  for (const auto& at : doomed) cells_.remove(at.x, at.y);
}

void VuduriCellStore::putBlock(const VuduriCellBlockPtr& block, const Range2D& area) {
  if (area.isNil() || area.size().x < 0 || area.size().y < 0) return;
  removeSingleCellsIn(area);
  const Layer layer{block, area.xRange()};
  const auto top = area.leftTop.y;
  const auto bottom = area.rightBottom.y;
  splitAt(top);
  splitAt(bottom);
  // The splits leave each segment wholly inside or outside the rows. With [0,4) and [6,10), a
  // block on rows 2 to 8 is layered onto [2,4) and [6,8), and the gap [4,6) gets a new segment.
  auto cursor = top;
  auto it = segments_.lower_bound(top);
  while (cursor < bottom) {
    if (it != segments_.end() && it->first == cursor) {
      auto& layers = it->second.layers;
      // Layers whose columns the new block covers can never show again.
      std::erase_if(layers, [&](const Layer& l) {
        return layer.columns.start <= l.columns.start && l.columns.end <= layer.columns.end;
      });
      layers.push_back(layer);
      cursor = it->second.end;
      ++it;
    } else {
      const auto next = it != segments_.end() ? std::min(it->first, bottom) : bottom;
      it = std::next(segments_.emplace_hint(it, cursor, Segment{next, {layer}}));
      cursor = next;
    }
  }
}

void VuduriCellStore::clear() {
  segments_.clear();
  cells_.clear();
}

}  // namespace tandrel::data_grid
