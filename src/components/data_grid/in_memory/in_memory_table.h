#pragma once

// A grid over static data: column titles, rows of texts, read-only. One
// cell per row and column; a row with fewer fields than columns shows empty
// cells, fields beyond the last column are not shown, and a grid without
// columns shows nothing.
//
// Options: the height it takes; whether its own scrolling is locked (wheel
// turns go to the enclosing view); whether the enclosing scrolling is locked
// (wheel turns over the grid never scroll the enclosing view, even at the
// grid's ends); rows sized to their wrapped content, columns at most
// `maxColumnWidth` wide and rows at most `maxRowHeight` high; a row-number
// column.

#include <QList>
#include <QStringList>
#include <QWidget>

class QTableView;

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
};

class InMemoryTable final : public QWidget {
public:
  explicit InMemoryTable(InMemoryTableOptions options, QWidget* parent = nullptr);
  ~InMemoryTable() override;

  void setOptions(InMemoryTableOptions options);
  [[nodiscard]] const InMemoryTableOptions& options() const { return options_; }

  [[nodiscard]] int rowCount() const;
  [[nodiscard]] int columnCount() const;
  // The text shown in a cell ("" for a missing field).
  [[nodiscard]] QString cellText(int row, int column) const;
  // The grid view; null while there are no columns.
  [[nodiscard]] QTableView* view() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  class Model;
  void rebuild();
  // Columns to their content (at most the maximum width), rows to their
  // wrapped content (at most the maximum height).
  void fit();

  InMemoryTableOptions options_;
  Model* model_ = nullptr;
  QTableView* view_ = nullptr;
  QObject* delegate_ = nullptr;
};

}  // namespace tandrel::data_grid
