#pragma once

// Sizing a whole grid's columns and rows to their content with text layout
// only (no views): column widths from the header labels and the cells'
// previews on one line, row heights from the previews wrapped in their
// column widths. Results are the measured extent plus 1, within the style's
// limits and never below 40 (columns) or 24 (rows), and only extents that
// differ by 0.001 or more are written, so a repeated pass notifies nobody.
//
// A pass reads at most the first 1 000 rows that hold data, so that a big
// table never freezes the window; rows past them keep their extents.

#include "components/data_grid/axis.h"
#include "components/data_grid/cell_data.h"

#include <QFont>
#include <QMarginsF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tandrel::data_grid {

class VuduriController;
struct VuduriStyle;

inline constexpr std::int64_t kAutoSizeMeasuredRows = 1000;

struct GridAutoSizeInput final {
  bool autoSizeColumns = false;
  bool autoSizeRows = false;
  std::vector<QString> columnLabels;  // one per column, in order
  std::int64_t rowCount = 0;          // rows that hold data
  // The text a cell shows, as measured.
  std::function<QString(const VuduriCellData& cell)> preview;
  QFont cellFont;
  QMarginsF cellPadding;
};

// The padding a wrapping cell lays its text out in: without vertical padding
// of its own, a text that takes more than one line at width `width` gets
// half the horizontal padding above and below.
[[nodiscard]] QMarginsF resolveGridCellPaddingForTextLayout(const QMarginsF& padding, bool wrap,
                                                            const QFont& font, const QString& text,
                                                            double width);

// Whether a cell `width` wide shows "..." instead of `text`: a column at most
// 50 wide does, unless the text fits it on one line (as a column measured to
// short values does), within its padding and the grid line.
[[nodiscard]] bool isCollapsedCell(double width, const QString& text, const QFont& font, const QMarginsF& padding);

// The height a cell's preview takes in a column `width` wide, its padding
// included (a collapsed cell shows "...").
[[nodiscard]] double measureWrappedCellHeight(const QString& text, const QMarginsF& padding,
                                              const QFont& font, double width, bool wrap);

// Measures the columns and writes their widths; returns the extents
// measured (none written for an empty column list).
std::vector<double> applyAutoSizeColumns(VuduriController& controller, const GridAutoSizeInput& input,
                                         const VuduriStyle& style);
// Measures the rows in the given column widths (the current ones where none
// are given) and writes their heights.
void applyAutoSizeRows(VuduriController& controller, const GridAutoSizeInput& input,
                       const VuduriStyle& style, const std::optional<std::vector<double>>& columnExtents);
// Columns when asked, then rows when either flag is set.
void applyAutoSizingIfNeeded(VuduriController& controller, const GridAutoSizeInput& input,
                             const VuduriStyle& style);

}  // namespace tandrel::data_grid
