/*
 * Shows rows of texts in a grid widget by wrapping them in cell blocks that a controller holds and
 * the grid reads. The rows live either in `options_.rows` or in `lazyRows_`, and `lazy_` tells
 * which; row counts, cell texts and new blocks follow that flag, so it has to be right before any
 * of them is asked for. `setOptions` builds a new controller when the data differs, while
 * `updateRows` goes through `applyRows`, which patches the existing controller with the rows that
 * differ. Controller and grid exist only while there are columns, hence the null checks
 * throughout.
 */
#include "components/data_grid/in_memory/in_memory_table.h"

#include "components/data_grid/dataset/row_blocks.h"
#include "components/data_grid/dataset/shared_cell_data.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"

#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <unordered_set>

namespace tandrel::data_grid {

namespace {

// Room above and below the grid.
constexpr int kVerticalPadding = 4;

// These two overloads let one block template serve both kinds of row. Both return a reference into
// the row, so the row must outlive its use.
const QStringList& inMemoryTableTexts(const QStringList& row) { return row; }
const QStringList& inMemoryTableTexts(const InMemoryTableRowPtr& row) { return row->texts(); }

// Rows of texts from `firstRow` on; a field's cell is made when it is read.
template <class Rows>
class InMemoryTableRowsBlock final : public VuduriCellBlock {
public:
  InMemoryTableRowsBlock(Rows rows, std::int64_t firstRow, std::int64_t columnCount)
      : rows_(std::move(rows)), firstRow_(firstRow), columnCount_(columnCount) {}

  // The area is half-open: 3 rows from row 5 with 2 columns span (0, 5) to (2, 8), and row 8 is
  // outside.
  [[nodiscard]] Range2D area() const override {
    return {{0, firstRow_}, {columnCount_, firstRow_ + std::int64_t(rows_.size())}};
  }
  [[nodiscard]] VuduriCellPtr cellAt(std::int64_t x, std::int64_t y) const override {
    // `y` counts from the top of the table, `rows_` from the block's first row: in a block
    // starting at 5, row 7 is `rows_[2]`.
    const std::int64_t offset = y - firstRow_;
    if (x < 0 || x >= columnCount_ || offset < 0 || offset >= std::int64_t(rows_.size())) return nullptr;
    const QStringList& fields = inMemoryTableTexts(rows_[std::size_t(offset)]);
    // An empty text gives no cell, just as a field missing from a short row does.
    if (x >= fields.size() || fields[qsizetype(x)].isEmpty()) return nullptr;
    return std::make_shared<const SharedVuduriCellData>(y, x, ArrowValue(fields[qsizetype(x)].toStdString()),
                                                        ColumnDisplay::text);
  }

private:
  // The block's own copy of its rows, so replacing the table's list later does not change a block
  // already handed out. The texts themselves are shared, not duplicated.
  Rows rows_;
  std::int64_t firstRow_;
  std::int64_t columnCount_;
};

// Makes a block of the rows `from` up to but not including `to`, placed at row `from` of the
// table.
template <class Rows>
VuduriCellBlockPtr inMemoryTableBlock(const Rows& rows, qsizetype from, qsizetype to, std::int64_t columns) {
  return std::make_shared<const InMemoryTableRowsBlock<Rows>>(Rows(rows.begin() + from, rows.begin() + to), from,
                                                              columns);
}

}  // namespace

// Walks the visible selections in order and cuts each to the rows that hold data. With 6 rows,
// selections over rows 2 to 4 and then 3 to 6 give 2, 3, 4, 5: row 6 is cut off, and `seen` drops
// the repeated rows.
std::vector<std::int64_t> selectedRowIndices(SharedVuduriController& controller, std::int64_t rowCount) {
  const auto& state = controller.selection().userSelectionState();
  if (!state.selectionsVisible() || rowCount < 1) return {};
  const auto& table = controller.tableDataController();
  // Selections are bounded by the total counts, which can reach past the data; the clamp to
  // `rowCount` below removes those extra rows.
  const Range2D range{{0, 0}, {table.columns().value().totalCount(), table.rows().value().totalCount()}};
  std::vector<std::int64_t> rows;
  std::unordered_set<std::int64_t> seen;
  for (const auto& selection : state.visibleSelections()) {
    if (selection->kind() == UserSelectionModel::Kind::header &&
        static_cast<const HeaderUserSelectionModel&>(*selection).axis() == Axis::horizontal) {
      continue;
    }
    const Range2D bounded = selection->bound(range);
    // A selection with no width or no height after bounding covers no cell and adds no row.
    if (bounded.rightBottom.x <= bounded.leftTop.x || bounded.rightBottom.y <= bounded.leftTop.y) continue;
    const auto from = std::max<std::int64_t>(0, std::min(bounded.leftTop.y, rowCount));
    const auto to = std::max<std::int64_t>(0, std::min(bounded.rightBottom.y, rowCount));
    for (auto row = from; row < to; ++row) {
      if (seen.insert(row).second) rows.push_back(row);
    }
  }
  return rows;
}

InMemoryTable::InMemoryTable(InMemoryTableOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName("InMemoryTable");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Needs `options_` and the layout in place: the controller is built from the options, and
  // `showController` adds the grid to the layout.
  controller_ = createController();
  showController();
}

InMemoryTable::~InMemoryTable() {
  // Cancelled first, so that tearing down the grid and controller cannot call back into this
  // half-destroyed widget.
  selectionListener_.cancel();
  // The grid lets go of the controller before it is disposed.
  delete grid_.data();
  if (controller_) controller_->dispose();
}

// Builds a controller filled with the current rows, or null when there are no columns. It reads
// `options_`, `lazy_` and `lazyRows_`, so callers must have updated these before.
std::shared_ptr<SharedVuduriController> InMemoryTable::createController() const {
  if (options_.columns.isEmpty()) return nullptr;
  std::vector<std::string> columns;
  for (const auto& column : options_.columns) columns.push_back(column.toStdString());
  const auto rowCount = std::int64_t(shownRowCount());
  auto controller = std::make_shared<SharedVuduriController>(ColumnDisplays{}, columns, rowCount);
  if (rowCount > 0) {
    const auto width = std::int64_t(columns.size());
    // All rows go in as one block, whose cells are made on reading, so the cost here does not grow
    // with the number of columns.
    controller->cellsController().updateState([&](CellsModifier& modifier) {
      modifier.putBlock(lazy_ ? inMemoryTableBlock(lazyRows_, 0, rowCount, width)
                              : inMemoryTableBlock(options_.rows, 0, rowCount, width));
    });
  }
  return controller;
}

qsizetype InMemoryTable::shownRowCount() const { return lazy_ ? qsizetype(lazyRows_.size()) : options_.rows.size(); }

// Translates the table's options into the grid's. The two scroll locks and the selection callback
// are not passed on; this widget handles them itself.
SharedGridOptions InMemoryTable::gridOptions() const {
  SharedGridOptions grid;
  grid.shrinkWrapWidth = options_.shrinkWrapWidth;
  grid.shrinkWrapHeight = options_.shrinkWrapHeight;
  grid.autoSizeColumns = options_.autoSizeColumns;
  grid.autoSizeRows = options_.autoSizeRows;
  grid.maxColumnWidth = options_.maxColumnWidth;
  grid.maxRowHeight = options_.maxRowHeight;
  grid.outerBorder = options_.outerBorder;
  grid.showRowHeaders = options_.showRowNumbers;
  grid.maximumHeight = options_.height;
  grid.autoSizeRowLimit = options_.fittedRows;
  return grid;
}

// Replaces the grid by one for the current `controller_`, or by nothing when that is null. The
// listener is cancelled first because it belongs to the previous controller.
void InMemoryTable::showController() {
  selectionListener_.cancel();
  if (grid_) {
    // Hidden at once and deleted on the next turn: this may run inside one
    // of the grid's own handlers.
    grid_->hide();
    grid_->deleteLater();
    // Cleared now rather than at deletion, so that nothing here reaches the outgoing grid in the
    // meantime.
    grid_ = nullptr;
  }
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  if (!controller_) {
    layout->setContentsMargins(0, 0, 0, 0);
    updateGeometry();
    return;
  }
  layout->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
  grid_ = new SharedVuduriGrid(controller_, controller_->columns(), std::int64_t(shownRowCount()), gridOptions());
  layout->addWidget(grid_);
  // Wheel events arrive at the viewport, not at this widget, so `lockScroll` can only be enforced
  // by filtering there.
  grid_->table().viewport()->installEventFilter(this);
  selectionListener_ = controller_->selection().addListener([this] { handleSelectionChanged(); });
  updateGeometry();
}

void InMemoryTable::setOptions(InMemoryTableOptions options) {
  // Compared before `options_` is overwritten, and against the rows last set by `updateRows`, not
  // those the table began with. While lazy rows are shown `options_.rows` is empty, so passing the
  // same columns with empty rows counts as the same data and keeps the lazy rows.
  const bool sameData = options.columns == options_.columns && options.rows == options_.rows;
  options_ = std::move(options);
  if (!sameData) {
    lazy_ = false;
    lazyRows_.clear();
  }
  if (sameData) {
    if (grid_) grid_->setOptions(gridOptions());
    updateGeometry();
    return;
  }
  // The old controller is kept until `showController` has cancelled the listener on it, and only
  // then disposed.
  auto old = std::exchange(controller_, createController());
  showController();
  if (old) old->dispose();
}

void InMemoryTable::updateRows(QList<QStringList> rows) {
  // Rows of the two kinds cannot be compared with each other, so a switch first empties the table
  // through the old list and then adds all new rows.
  if (lazy_) {
    lazy_ = false;
    applyRows(lazyRows_, {});
  }
  applyRows(options_.rows, std::move(rows));
}

void InMemoryTable::updateRows(std::vector<InMemoryTableRowPtr> rows) {
  if (!lazy_) {
    applyRows(options_.rows, {});
    lazy_ = true;
  }
  applyRows(lazyRows_, std::move(rows));
}

// Compares old and new rows by position, not by content moved elsewhere: inserting a row at the
// top makes every following row that differs from its predecessor count as changed.
template <class Rows>
void InMemoryTable::applyRows(Rows& current, Rows next) {
  if (!controller_) {
    current = std::move(next);
    return;
  }
  const auto before = qsizetype(current.size());
  const auto after = qsizetype(next.size());
  const qsizetype common = std::min(before, after);
  // Runs of rows that differ, then the rows that came.
  std::vector<std::pair<qsizetype, qsizetype>> changed;
  // Adjacent differing rows join into one half-open run. Going from 5 to 7 rows with 1, 2 and 4
  // changed gives [1, 3) and [4, 5), then [5, 7) for the new rows.
  for (qsizetype i = 0; i < common; ++i) {
    if (next[i] == current[i]) continue;
    if (!changed.empty() && changed.back().second == i) {
      changed.back().second = i + 1;
    } else {
      changed.emplace_back(i, i + 1);
    }
  }
  if (after > before) changed.emplace_back(before, after);
  // Replaced before the controller is told, because a selection callback set off by the change
  // asks `shownRowCount` and the blocks below are cut from `current`.
  current = std::move(next);
  if (changed.empty() && after == before) return;
  if (after != before) controller_->setRowCount(after);
  const auto columns = std::int64_t(options_.columns.size());
  controller_->cellsController().updateState([&](CellsModifier& modifier) {
    // Covers the rows that went away, so their old cells do not remain: from 5 rows to 3, the
    // empty block starts at row 3 and is 2 high.
    if (after < before) modifier.putBlock(std::make_shared<const EmptyRowsBlock>(columns, after, before - after));
    for (const auto& [from, to] : changed) modifier.putBlock(inMemoryTableBlock(current, from, to, columns));
  });
  // The first row whose content may differ, or the new row count when rows were only cut from the
  // end.
  const qsizetype firstChanged = changed.empty() ? after : std::min(changed.front().first, after);
  if (grid_) grid_->setRowsChanged(after, firstChanged);
}

// Reads the callback from `options_` at each call, so one replaced through `setOptions` takes
// effect without a new listener.
void InMemoryTable::handleSelectionChanged() {
  if (!options_.onSelectionChanged) return;
  if (!controller_) {
    options_.onSelectionChanged({});
    return;
  }
  options_.onSelectionChanged(selectedRowIndices(*controller_, std::int64_t(shownRowCount())));
}

int InMemoryTable::rowCount() const { return int(shownRowCount()); }

int InMemoryTable::columnCount() const { return int(options_.columns.size()); }

// Answers indices outside the table with an empty string. For a lazy row this call may be what
// makes its texts.
QString InMemoryTable::cellText(int row, int column) const {
  if (row < 0 || row >= shownRowCount() || column < 0 || column >= options_.columns.size()) return {};
  const QStringList& fields = lazy_ ? lazyRows_[std::size_t(row)]->texts() : options_.rows[row];
  return column < fields.size() ? fields[column] : QString();
}

QSize InMemoryTable::sizeHint() const {
  if (!grid_) return {0, 0};
  const QSize grid = grid_->sizeHint();
  // Adds the layout's top and bottom margins, 8 pixels in all, which the grid's own hint does not
  // include.
  return {grid.width(), grid.height() + 2 * kVerticalPadding};
}

QSize InMemoryTable::minimumSizeHint() const {
  if (!grid_) return {0, 0};
  // Zero width lets a parent layout make the table narrower than its columns.
  return {0, grid_->minimumSizeHint().height() + 2 * kVerticalPadding};
}

bool InMemoryTable::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && options_.lockScroll && grid_ && watched == grid_->table().viewport()) {
    // The grid does not scroll: the turn goes on to the enclosing view.
    event->ignore();
    // Returning true keeps the viewport from handling the turn, while the ignored state lets Qt
    // offer it to the parent widgets.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Accepting stops the turn here. `lockScroll` wins when both locks are set, since its turns are
// meant for the enclosing view.
void InMemoryTable::wheelEvent(QWheelEvent* event) {
  // A turn the grid did not use (it is at its end) reaches here on its way
  // to the enclosing view.
  if (options_.lockEnclosingScroll && !options_.lockScroll) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace tandrel::data_grid
