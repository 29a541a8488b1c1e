#include "components/data_grid/in_memory/in_memory_table.h"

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

}  // namespace

std::vector<std::int64_t> selectedRowIndices(SharedVuduriController& controller, std::int64_t rowCount) {
  const auto& state = controller.selection().userSelectionState();
  if (!state.selectionsVisible() || rowCount < 1) return {};
  const auto& table = controller.tableDataController();
  const Range2D range{{0, 0}, {table.columns().value().totalCount(), table.rows().value().totalCount()}};
  std::vector<std::int64_t> rows;
  std::unordered_set<std::int64_t> seen;
  for (const auto& selection : state.visibleSelections()) {
    if (selection->kind() == UserSelectionModel::Kind::header &&
        static_cast<const HeaderUserSelectionModel&>(*selection).axis() == Axis::horizontal) {
      continue;
    }
    const Range2D bounded = selection->bound(range);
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
  controller_ = createController();
  showController();
}

InMemoryTable::~InMemoryTable() {
  selectionListener_.cancel();
  // The grid lets go of the controller before it is disposed.
  delete grid_.data();
  if (controller_) controller_->dispose();
}

std::shared_ptr<SharedVuduriController> InMemoryTable::createController() const {
  if (options_.columns.isEmpty()) return nullptr;
  std::vector<std::string> columns;
  for (const auto& column : options_.columns) columns.push_back(column.toStdString());
  const auto rowCount = std::int64_t(options_.rows.size());
  auto controller = std::make_shared<SharedVuduriController>(ColumnDisplays{}, columns, rowCount);
  controller->cellsController().updateState([&](CellsModifier& modifier) {
    for (std::int64_t i = 0; i < rowCount; ++i) {
      const QStringList& row = options_.rows[qsizetype(i)];
      for (std::int64_t j = 0; j < std::int64_t(columns.size()); ++j) {
        const QString text = j < row.size() ? row[qsizetype(j)] : QString();
        modifier.putCell(std::make_shared<const SharedVuduriCellData>(i, j, ArrowValue(text.toStdString()),
                                                                      ColumnDisplay::text));
      }
    }
  });
  return controller;
}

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
  return grid;
}

void InMemoryTable::showController() {
  selectionListener_.cancel();
  if (grid_) {
    // Hidden at once and deleted on the next turn: this may run inside one
    // of the grid's own handlers.
    grid_->hide();
    grid_->deleteLater();
    grid_ = nullptr;
  }
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  if (!controller_) {
    layout->setContentsMargins(0, 0, 0, 0);
    updateGeometry();
    return;
  }
  layout->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
  grid_ = new SharedVuduriGrid(controller_, controller_->columns(), std::int64_t(options_.rows.size()), gridOptions());
  layout->addWidget(grid_);
  grid_->table().viewport()->installEventFilter(this);
  selectionListener_ = controller_->selection().addListener([this] { handleSelectionChanged(); });
  updateGeometry();
}

void InMemoryTable::setOptions(InMemoryTableOptions options) {
  const bool sameData = options.columns == options_.columns && options.rows == options_.rows;
  options_ = std::move(options);
  if (sameData) {
    if (grid_) grid_->setOptions(gridOptions());
    updateGeometry();
    return;
  }
  auto old = std::exchange(controller_, createController());
  showController();
  if (old) old->dispose();
}

void InMemoryTable::handleSelectionChanged() {
  if (!options_.onSelectionChanged) return;
  if (!controller_) {
    options_.onSelectionChanged({});
    return;
  }
  options_.onSelectionChanged(selectedRowIndices(*controller_, std::int64_t(options_.rows.size())));
}

int InMemoryTable::rowCount() const { return int(options_.rows.size()); }

int InMemoryTable::columnCount() const { return int(options_.columns.size()); }

QString InMemoryTable::cellText(int row, int column) const {
  if (row < 0 || row >= options_.rows.size() || column < 0 || column >= options_.columns.size()) return {};
  const QStringList& fields = options_.rows[row];
  return column < fields.size() ? fields[column] : QString();
}

QSize InMemoryTable::sizeHint() const {
  if (!grid_) return {0, 0};
  const QSize grid = grid_->sizeHint();
  return {grid.width(), grid.height() + 2 * kVerticalPadding};
}

QSize InMemoryTable::minimumSizeHint() const {
  if (!grid_) return {0, 0};
  return {0, grid_->minimumSizeHint().height() + 2 * kVerticalPadding};
}

bool InMemoryTable::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && options_.lockScroll && grid_ && watched == grid_->table().viewport()) {
    // The grid does not scroll: the turn goes on to the enclosing view.
    event->ignore();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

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
