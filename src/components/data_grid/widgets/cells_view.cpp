/*
 * Keeps a set of laid-out cell children in step with two inputs: the configuration of visible
 * headers and the batches of operations on the cell store. configure drops, moves and creates
 * children as headers enter and leave. Operation batches are checked later in a microtask and lead
 * to a stamped synchronisation if they touch the visible area. Both paths record damage, which a
 * painter collects with takeDamage to learn whether it can shift its old pixels or must repaint
 * everything.
 */
#include "components/data_grid/widgets/cells_view.h"

#include "async/event_loop.h"
#include "components/data_grid/cell_operation.h"
#include "components/data_grid/cells_controller.h"
#include "components/data_grid/widgets/grid_text.h"

#include <QPainter>

#include <algorithm>
#include <iterator>

namespace tandrel::data_grid {

namespace {

// Both lists must be sorted ascending, as set_difference requires. For example, {3, 4, 5} minus
// {4, 5, 6} gives {3}.
std::vector<std::int64_t> minus(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  std::vector<std::int64_t> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// A binary search, so the list must be sorted; results of minus keep the order of their input and
// qualify.
bool holds(const std::vector<std::int64_t>& sorted, std::int64_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

// Two areas overlap only if they share indices on both axes; sharing just rows or just columns is
// not enough.
bool overlapsWithCells(const Range2D& a, const Range2D& b) {
  return (a.xRange() & b.xRange()).isNotNil() && (a.yRange() & b.yRange()).isNotNil();
}

// The entry of a per-range list for `index`, 0 when the list has none.
double entryFor(const std::vector<double>& list, const Range& range, std::int64_t index) {
  // Lists are indexed from the range's start: with a range starting at 10, index 12 reads slot 2.
  const auto slot = index - range.start;
  if (slot < 0 || slot >= std::int64_t(list.size())) return 0;
  return list[std::size_t(slot)];
}

}  // namespace

CellsView::CellsView(VuduriCellsController& cells, const CellDelegate& delegate,
                     CellsConfiguration configuration, std::function<void()> onChanged)
    : cells_(cells), delegate_(delegate), configuration_(std::move(configuration)),
      onChanged_(std::move(onChanged)) {
  operationsListener_ =
      cells_.addCellOperationsListener([this](const std::shared_ptr<const CellOperations>& operations) {
        // The list is emptied in place when the next batch starts, so what a
        // batch touched is taken now, not when the check runs.
        std::vector<Range2D> touched;
        if (operations) {
          touched.reserve(operations->size());
          for (const auto& operation : *operations) touched.push_back(touchedArea(operation));
        }
        markNeedsCellStoreSync(std::move(touched));
      });
  // The first children are built straight from the store, without a synchronisation. They carry
  // the initial stamp, and damage_ starts out full, so the first painter draws everything.
  for (std::int64_t row : configuration_.visibleRows) createCellsIn(configuration_.visibleColumns, row);
}

CellsView::~CellsView() = default;

std::size_t CellsView::childCount() const {
  std::size_t count = 0;
  children_.forEach([&](const CellChild&, std::int64_t, std::int64_t) { ++count; });
  return count;
}

// The stamp is the current one, so placing a child also marks it as confirmed by the latest
// synchronisation. A header outside the configured range would get offset and size 0.
CellParentData CellsView::placement(std::int64_t x, std::int64_t y) const {
  const auto& c = configuration_;
  return {QPointF(entryFor(c.columnOffsets, c.columnRange, x), entryFor(c.rowOffsets, c.rowRange, y)),
          QSizeF(entryFor(c.columnSizes, c.columnRange, x), entryFor(c.rowSizes, c.rowRange, y)),
          IntVector2{x, y}, syncStamp_};
}

void CellsView::createChild(const VuduriCellPtr& data, std::int64_t x, std::int64_t y) {
  CellChild child;
  child.data = data;
  child.layout = delegate_.getCellLayout(data);
  child.parentData = placement(x, y);
  children_.put(std::move(child), x, y);
  ++counters_.created;
}

void CellsView::dropChild(std::int64_t x, std::int64_t y) {
  // Counts a drop only when a child was really there.
  if (children_.remove(x, y)) ++counters_.dropped;
}

void CellsView::createCellsIn(const std::vector<std::int64_t>& columns, std::int64_t row) {
  // Without a live store no children are made, and the view stays empty for these cells.
  const VuduriCellStore* store = cells_.cellMatrixIfAlive();
  if (!store) return;
  const std::int64_t rows[] = {row};
  store->forEachExistingItemOn(columns, rows, [&](const VuduriCellPtr& data, std::int64_t x, std::int64_t y) {
    if (data && data->isNotEmpty()) createChild(data, x, y);
  });
}

std::optional<QPointF> CellsView::replaceAllPlacements() {
  // The matrix hands out its items read-only while it is walked, so the
  // places are collected first and written through elementAt.
  std::vector<IntVector2> at;
  children_.forEach([&](const CellChild&, std::int64_t x, std::int64_t y) { at.push_back({x, y}); });
  if (at.empty()) return std::nullopt;  // nothing tells how the content moved
  std::optional<QPointF> moved;
  bool alike = true;
  for (const auto& p : at) {
    auto* child = children_.elementAt(p.x, p.y);
    if (!child) continue;
    const CellParentData next = placement(p.x, p.y);
    const QPointF delta = next.offset - child->parentData.offset;
    // A resized child cannot be shown by moving its old pixels, so one changed size is enough to
    // deny the common shift, even if all offsets moved alike.
    if (next.size != child->parentData.size) alike = false;
    if (!moved) {
      moved = delta;
    } else if (*moved != delta) {
      alike = false;
    }
    child->parentData = next;
  }
  if (!alike) return std::nullopt;
  return moved.value_or(QPointF());
}

// Leaves an empty record behind, so the next call reports only what happened since this one.
CellsDamage CellsView::takeDamage() { return std::exchange(damage_, CellsDamage{}); }

// The order matters: leaving children are dropped first, the kept ones are moved next, and new
// ones are created last. That way the common shift is measured over kept children alone, and new
// children are placed directly at their final offsets.
bool CellsView::handleScrollUpdates(const CellsConfiguration& old) {
  const auto& next = configuration_;
  if (old.visibleColumns == next.visibleColumns && old.visibleRows == next.visibleRows) return false;
  const auto removedColumns = minus(old.visibleColumns, next.visibleColumns);
  const auto addedColumns = minus(next.visibleColumns, old.visibleColumns);
  const auto removedRows = minus(old.visibleRows, next.visibleRows);
  const auto addedRows = minus(next.visibleRows, old.visibleRows);
  std::vector<QRectF> left;  // where dropped children were
  if (!removedRows.empty() || !removedColumns.empty()) {
    for (std::int64_t r : old.visibleRows) {
      const auto* row = children_.row(r);
      if (!row) continue;
      // The leaving columns are collected first, because removing a child while walking its row
      // would disturb the iteration.
      std::vector<std::int64_t> leaving;
      const bool rowLeaves = holds(removedRows, r);
      for (const auto& [x, child] : *row) {
        if (rowLeaves || holds(removedColumns, x)) {
          leaving.push_back(x);
          left.emplace_back(child.parentData.offset, child.parentData.size);
        }
      }
      for (std::int64_t x : leaving) dropChild(x, r);
    }
  }
  const auto moved = replaceAllPlacements();
  // No common shift, or no kept child to measure one by, means old pixels cannot be reused.
  if (!moved) {
    damageAll();
  } else if (!damage_.full) {
    damage_.shift += *moved;
    // Rectangles still waiting from earlier calls move with the pixels. After shifts of -20 and
    // then -10, the total is -30, and a rectangle recorded at y 100 between the two now lies at y
    // 90.
    for (auto& rect : damage_.repaint) rect.translate(*moved);
    for (auto& rect : left) damage_.repaint.push_back(rect.translated(*moved));
  }
  const auto before = counters_.created;
  if (!addedRows.empty() || !addedColumns.empty()) {
    for (std::int64_t r : next.visibleRows) {
      // A row that just entered needs all visible columns, a row that stayed only the added ones,
      // so no cell is created twice. Going from columns 1-3 and rows 5-6 to columns 2-4 and rows
      // 6-7, row 6 gets column 4 and row 7 gets columns 2, 3 and 4.
      createCellsIn(holds(addedRows, r) ? next.visibleColumns : addedColumns, r);
    }
  }
  // Comparing the creation counter skips this walk when the entered cells were all empty.
  if (!damage_.full && counters_.created != before) {
    // The children just made: those in the entered rows and columns.
    for (std::int64_t r : next.visibleRows) {
      const auto* row = children_.row(r);
      if (!row) continue;
      const bool rowEntered = holds(addedRows, r);
      for (const auto& [x, child] : *row) {
        if (rowEntered || holds(addedColumns, x)) {
          damage_.repaint.emplace_back(child.parentData.offset, child.parentData.size);
        }
      }
    }
  }
  return true;
}

bool CellsView::handleHeaderUpdates(const CellsConfiguration& old) {
  if (old.columnSizes == configuration_.columnSizes && old.rowSizes == configuration_.rowSizes) {
    return false;
  }
  (void)replaceAllPlacements();
  damageAll();
  return true;
}

bool CellsView::configure(CellsConfiguration next) {
  CellsConfiguration old = std::exchange(configuration_, std::move(next));
  // Extents are compared only if the visible index sets stayed the same; otherwise the scroll path
  // has already placed all children again and judged their sizes.
  bool changed = handleScrollUpdates(old) || handleHeaderUpdates(old);
  if (needsCellStoreSync_) {
    cellControllerSync();
    damageAll();
    changed = true;
  }
  return changed;
}

void CellsView::markNeedsCellStoreSync(std::vector<Range2D> touched) {
  // The captured weak lifetime lets the microtask notice that the view was destroyed before it
  // ran. The visible area is read when the task runs, so a batch is judged against the
  // configuration of that moment. An empty list of areas never triggers a synchronisation.
  async::scheduleMicrotask([this, alive = lifetime_.weak(), touched = std::move(touched)] {
    if (alive.expired()) return;
    const Range2D visible = Range2D::fromSides(configuration_.columnRange, configuration_.rowRange);
    const bool inView = std::any_of(touched.begin(), touched.end(),
                                    [&](const Range2D& area) { return overlapsWithCells(area, visible); });
    if (!inView) return;
    needsCellStoreSync_ = true;
    flushPendingSync();
  });
}

void CellsView::flushPendingSync() {
  if (!needsCellStoreSync_) return;
  cellControllerSync();
  damageAll();
  if (onChanged_) onChanged_();
}

void CellsView::cellControllerSync() {
  if (!needsCellStoreSync_) return;
  needsCellStoreSync_ = false;
  // Raising the stamp before the walk makes the existing children stale until confirmed. Going
  // from 1 to 2, children confirmed or created below carry 2, and those still at 1 are dropped at
  // the end.
  ++syncStamp_;
  ++counters_.synchronisations;
  if (const VuduriCellStore* store = cells_.cellMatrixIfAlive()) {
    store->forEachExistingItemOn(
        configuration_.visibleColumns, configuration_.visibleRows,
        [&](const VuduriCellPtr& data, std::int64_t x, std::int64_t y) {
          if (!data || data->isEmpty()) return;  // an old child keeps its old stamp
          CellChild* child = children_.elementAt(x, y);
          if (!child) {
            createChild(data, x, y);
            return;
          }
          // Equal data keeps the child's layout with whatever it has cached; only the stamp is
          // renewed.
          if (*child->data == *data) {
            child->parentData.stamp = syncStamp_;
            return;
          }
          // Copied by value because dropChild below destroys the child it comes from.
          CellParentData placed = child->parentData;
          placed.stamp = syncStamp_;
          // Compares addresses, not values: an equal identifier held in another object counts as a
          // different cell, and its child is replaced.
          if (&child->data->id() == &data->id()) {
            // The same identifier object: the child takes the new data.
            child->data = data;
            child->layout = delegate_.getCellLayout(data);
            child->parentData = placed;
            ++counters_.updated;
            return;
          }
          dropChild(x, y);
          CellChild fresh;
          fresh.data = data;
          fresh.layout = delegate_.getCellLayout(data);
          fresh.parentData = placed;
          children_.put(std::move(fresh), x, y);
          ++counters_.created;
        });
  }
  // Collected first and dropped afterwards, so the matrix is not changed while it is walked. If
  // the store is gone, nothing was confirmed and all children end up here.
  std::vector<IntVector2> stale;
  children_.forEach([&](const CellChild& child, std::int64_t x, std::int64_t y) {
    if (child.parentData.stamp != syncStamp_) stale.push_back({x, y});
  });
  for (const auto& p : stale) dropChild(p.x, p.y);
}

void CellsView::paint(QPainter& painter, const QRectF* only, std::optional<QColor> background) const {
  GridGlyphPainter glyphs(painter, background);
  children_.forEach([&](const CellChild& child, std::int64_t, std::int64_t) {
    const auto& placed = child.parentData;
    // A cell of 80 by 24 gets a content area of 79 by 23, which leaves the last pixel column and
    // row to the table lines.
    const QRectF content(placed.offset, QSizeF(placed.size.width() - 1, placed.size.height() - 1));
    if (content.width() <= 0 || content.height() <= 0 || !child.layout) return;
    // Tests the whole cell, including its line pixels, rather than the smaller content area.
    if (only && !only->intersects(QRectF(placed.offset, placed.size))) return;
    child.layout->paintWith(painter, content, glyphs);
  });
}

}  // namespace tandrel::data_grid
