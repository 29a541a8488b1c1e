#pragma once

// The cells of one body area: one child per visible cell that has content,
// kept in a sparse matrix. Children are made only for headers in view with
// an extent and data that is not empty; a change of the visible headers
// makes and drops only the cells that enter or leave, and the others are
// placed again. Content changes are followed only when a batch of cell
// operations touches the visible rectangle.
//
// A synchronisation stamps the children it confirms with a counter that
// only grows, then drops those with an older stamp: two synchronisations in
// one millisecond, or a clock set back, cannot keep a stale cell.

#include "async/future.h"
#include "components/data_grid/matrix_map.h"
#include "components/data_grid/range.h"
#include "components/data_grid/range2d.h"
#include "components/data_grid/widgets/cell_delegate.h"
#include "core/subscription.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace tandrel::data_grid {

class VuduriCellsController;

// What one area shows: per axis the headers of its range with their offsets
// and extents, and those of them with an extent.
struct CellsConfiguration final {
  std::vector<double> columnOffsets;
  std::vector<double> rowOffsets;
  Range columnRange;
  Range rowRange;
  std::vector<std::int64_t> visibleColumns;
  std::vector<std::int64_t> visibleRows;
  std::vector<double> columnSizes;
  std::vector<double> rowSizes;
  bool operator==(const CellsConfiguration&) const = default;
};

// Where a child sits in its area and under which synchronisation it was
// last confirmed.
struct CellParentData final {
  QPointF offset;
  QSizeF size;
  IntVector2 coordinate;
  std::uint64_t stamp = 0;
  // The offset does not count: a child moved by a scroll is the same.
  [[nodiscard]] bool operator==(const CellParentData& other) const {
    return size == other.size && coordinate == other.coordinate && stamp == other.stamp;
  }
};

struct CellChild final {
  VuduriCellPtr data;
  std::unique_ptr<CellLayout> layout;
  CellParentData parentData;
};

// What changed in a cells view since a painter last asked: either
// everything, or the kept children all moved by `shift` and the rectangles
// of children made or dropped meanwhile (after the shift) need painting.
struct CellsDamage final {
  bool full = false;
  QPointF shift;
  std::vector<QRectF> repaint;
  [[nodiscard]] bool isEmpty() const { return !full && shift.isNull() && repaint.empty(); }
};

class CellsView final {
public:
  // Counts of what happened to children, for tests and benchmarks.
  struct Counters final {
    std::uint64_t created = 0;
    std::uint64_t dropped = 0;
    std::uint64_t updated = 0;  // new data in a kept child
    std::uint64_t synchronisations = 0;
  };

  // Makes the children of `configuration` and listens to the cells. When
  // the children change later (a synchronisation), `onChanged` is called.
  CellsView(VuduriCellsController& cells, const CellDelegate& delegate,
            CellsConfiguration configuration, std::function<void()> onChanged);
  ~CellsView();
  CellsView(const CellsView&) = delete;
  CellsView& operator=(const CellsView&) = delete;

  // A new configuration: the visible index sets' changes first, else a
  // change of extents; then a pending synchronisation. True when anything
  // a painter shows changed.
  bool configure(CellsConfiguration next);

  [[nodiscard]] const CellsConfiguration& configuration() const { return configuration_; }
  [[nodiscard]] const MatrixMap<CellChild>& children() const { return children_; }
  [[nodiscard]] std::size_t childCount() const;
  [[nodiscard]] const Counters& counters() const { return counters_; }
  [[nodiscard]] std::uint64_t syncStamp() const { return syncStamp_; }
  [[nodiscard]] bool needsCellStoreSync() const { return needsCellStoreSync_; }

  // Paints every child at its offset, rows and columns in the order they
  // entered; a child one pixel wide or high has no room for content. With
  // `only`, just the children that intersect it. `background`: the opaque
  // colour the painter was filled with under the cells, which lets glyphs
  // be copied from stamps (`GridGlyphPainter`).
  void paint(QPainter& painter, const QRectF* only = nullptr, std::optional<QColor> background = std::nullopt) const;

  // What changed since the last call (everything at first); a painter that
  // keeps the children's pixels moves them and paints only what is new.
  [[nodiscard]] CellsDamage takeDamage();

  // Runs a synchronisation now when one is pending (the deferred check of a
  // batch normally does).
  void flushPendingSync();

private:
  void createChild(const VuduriCellPtr& data, std::int64_t x, std::int64_t y);
  [[nodiscard]] CellParentData placement(std::int64_t x, std::int64_t y) const;
  // Places every child again; returns the offset all of them moved by,
  // none when they did not all move alike.
  std::optional<QPointF> replaceAllPlacements();
  void damageAll() { damage_.full = true; }
  bool handleScrollUpdates(const CellsConfiguration& old);
  bool handleHeaderUpdates(const CellsConfiguration& old);
  void createCellsIn(const std::vector<std::int64_t>& columns, std::int64_t row);
  void markNeedsCellStoreSync(std::vector<Range2D> touched);
  void cellControllerSync();
  void dropChild(std::int64_t x, std::int64_t y);

  VuduriCellsController& cells_;
  const CellDelegate& delegate_;
  CellsConfiguration configuration_;
  std::function<void()> onChanged_;
  MatrixMap<CellChild> children_;
  bool needsCellStoreSync_ = false;
  std::uint64_t syncStamp_ = 1;
  Counters counters_;
  CellsDamage damage_{true, {}, {}};
  Subscription operationsListener_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::data_grid
