/*
 * Splits a viewport size into the table's header and body rectangles by plain arithmetic, keeping
 * no state.
 */
#include "components/data_grid/widgets/table_scaffold.h"

#include "components/data_grid/two_axis_scroll.h"

#include <algorithm>

namespace tandrel::data_grid {

TableScaffoldLayout layoutTableScaffold(const QSizeF& size, double rowHeaderWidth, bool showRowHeaders) {
  const double w = std::max(0.0, size.width());
  const double h = std::max(0.0, size.height());
  // At 800 x 600 with row headers 60 wide, the body is 740 x 552; at a height of 30 it is 0 high,
  // not -18.
  const double bodyHeight = std::clamp(h - kColumnHeaderHeight, 0.0, h);
  const double bodyWidth = std::clamp(w - rowHeaderWidth, 0.0, w);
  TableScaffoldLayout out;
  out.showRowHeaders = showRowHeaders;
  out.rowHeaderWidth = rowHeaderWidth;
  if (showRowHeaders) {
    out.headerCorner = QRectF(0, 0, rowHeaderWidth, kColumnHeaderHeight);
    out.rowHeaders = QRectF(0, kColumnHeaderHeight, rowHeaderWidth, bodyHeight);
  }
  // The row header width shifts these even when row headers are hidden, so only a width of 0 lets
  // them start at the left edge.
  out.columnHeaders = QRectF(rowHeaderWidth, 0, bodyWidth, kColumnHeaderHeight);
  out.body = QRectF(rowHeaderWidth, kColumnHeaderHeight, bodyWidth, bodyHeight);
  return out;
}

}  // namespace tandrel::data_grid
