#pragma once

// Where the four parts of a table sit in its viewport: the header corner and
// the row headers (when shown) down the left, the column headers 48 pixels
// high along the top, the body in the rest. Sizes never go below zero.

#include <QRectF>
#include <QSizeF>

namespace tandrel::data_grid {

struct TableScaffoldLayout final {
  bool showRowHeaders = true;
  double rowHeaderWidth = 0;
  QRectF headerCorner;
  QRectF columnHeaders;
  QRectF rowHeaders;
  QRectF body;
  bool operator==(const TableScaffoldLayout&) const = default;
};

[[nodiscard]] TableScaffoldLayout layoutTableScaffold(const QSizeF& size, double rowHeaderWidth,
                                                      bool showRowHeaders);

}  // namespace tandrel::data_grid
