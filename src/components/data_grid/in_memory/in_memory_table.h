#pragma once

// A small table of texts the caller already holds (column titles and rows)
// in the dataset grid: sized to its content, columns measured to their text,
// rows optionally wrapped, copying and the cell menu, and a report of the
// rows the user selects. One cell per row and column; a row with fewer
// fields than columns shows empty cells, fields beyond the last column are
// not shown, and a table without columns shows nothing.
//
// Options: the most height it takes; whether its own scrolling is locked
// (wheel turns go to the enclosing view); whether the enclosing scrolling is
// locked (wheel turns over the grid never scroll the enclosing view, even at
// the grid's ends); sizes to content on either axis; rows sized to their
// wrapped content, columns at most `maxColumnWidth` wide and rows at most
// `maxRowHeight` high, measured on the first `fittedRows` rows; a row-number
// column; an outer border.
//
// Rows that grow or change while shown (a live log) go through `updateRows`:
// only the rows that are new or differ reach the grid, and it shows what a
// table made afresh over those rows shows. The grid holds the rows, not a
// cell object per cell: a cell is made when it is read. A long log's rows
// may also come as `InMemoryTableRow`s, whose texts are made only when a
// cell of theirs is first read (shown, fitted or copied).

#include "components/data_grid/dataset/shared_controller.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/widgets/grid_auto_size.h"
#include "core/subscription.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tandrel::data_grid {

// A row whose texts are made when first asked for; rows compare by address.
class InMemoryTableRow {
public:
  virtual ~InMemoryTableRow() = default;
  [[nodiscard]] virtual const QStringList& texts() const = 0;
};
using InMemoryTableRowPtr = std::shared_ptr<const InMemoryTableRow>;

struct InMemoryTableOptions {
  QStringList columns;
  QList<QStringList> rows;
  double height = 420;
  bool lockScroll = false;
  bool lockEnclosingScroll = false;
  bool autoSizeRows = false;
  double maxColumnWidth = 300;
  double maxRowHeight = 300;
  bool showRowNumbers = false;
  bool shrinkWrapWidth = false;
  bool shrinkWrapHeight = false;
  bool autoSizeColumns = true;
  bool outerBorder = true;
  // The rows columns (and wrapped rows) are fitted on, from the first.
  std::int64_t fittedRows = kAutoSizeMeasuredRows;
  // The selected row indices, in the order first selected; on every change
  // of the selection.
  std::function<void(const std::vector<std::int64_t>& rows)> onSelectionChanged;
};

// The rows of the visible selections of `controller` among its first
// `rowCount` rows, each once, in the order first met; whole columns select no
// row.
[[nodiscard]] std::vector<std::int64_t> selectedRowIndices(SharedVuduriController& controller,
                                                           std::int64_t rowCount);

class InMemoryTable final : public QWidget {
public:
  explicit InMemoryTable(InMemoryTableOptions options, QWidget* parent = nullptr);
  ~InMemoryTable() override;

  // New columns or rows (by their texts) make a new controller and drop the
  // selection; other options only change how the grid is laid out.
  void setOptions(InMemoryTableOptions options);
  // New rows for the same columns, keeping the controller and the selection:
  // rows equal to the shown ones (a shared list compares at once) are left
  // alone, and columns are fitted again only when a row they are fitted on
  // changed or came.
  void updateRows(QList<QStringList> rows);
  // The same for rows made when read; `options().rows` stays empty meanwhile,
  // and new `rows` through setOptions take over again.
  void updateRows(std::vector<InMemoryTableRowPtr> rows);
  [[nodiscard]] const InMemoryTableOptions& options() const { return options_; }

  [[nodiscard]] int rowCount() const;
  [[nodiscard]] int columnCount() const;
  // The text shown in a cell ("" for a missing field).
  [[nodiscard]] QString cellText(int row, int column) const;
  // The grid; null while there are no columns.
  [[nodiscard]] SharedVuduriGrid* view() const { return grid_; }
  [[nodiscard]] const std::shared_ptr<SharedVuduriController>& controller() const { return controller_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  [[nodiscard]] std::shared_ptr<SharedVuduriController> createController() const;
  [[nodiscard]] SharedGridOptions gridOptions() const;
  void showController();
  void handleSelectionChanged();
  // Replaces `current` by `next`, handing the controller only the rows that
  // differ or came.
  template <class Rows>
  void applyRows(Rows& current, Rows next);
  [[nodiscard]] qsizetype shownRowCount() const;

  InMemoryTableOptions options_;
  // Rows made when read, in use while `lazy_`.
  std::vector<InMemoryTableRowPtr> lazyRows_;
  bool lazy_ = false;
  std::shared_ptr<SharedVuduriController> controller_;
  QPointer<SharedVuduriGrid> grid_;
  Subscription selectionListener_;
};

}  // namespace tandrel::data_grid
