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
// `maxRowHeight` high; a row-number column; an outer border.

#include "components/data_grid/dataset/shared_controller.h"
#include "components/data_grid/dataset/shared_grid.h"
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

  InMemoryTableOptions options_;
  std::shared_ptr<SharedVuduriController> controller_;
  QPointer<SharedVuduriGrid> grid_;
  Subscription selectionListener_;
};

}  // namespace tandrel::data_grid
