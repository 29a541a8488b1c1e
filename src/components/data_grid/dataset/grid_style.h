#pragma once

// The dataset grid's look, from the kit's theme: the grid's style (lines,
// header palettes, body, selections) and what a cell's text is drawn with.

#include "components/data_grid/widgets/vuduri_style.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>

#include <optional>

namespace tandrel::data_grid {

// How cells draw: the code face for values, the padding inside a cell, the
// value colour, the muted colour (null values, "No preview") and the
// surface behind images.
struct SharedCellLook final {
  QFont font;
  QMarginsF padding;
  QColor foreground;
  QColor muted;
  QColor imageSurface;
  // Images and their surface are inset this far inside the cell.
  double imagePadding = 6;
  double imageCornerRadius = 4;
};

[[nodiscard]] SharedCellLook sharedCellLook();

// The grid's style over the kit's theme, with the grid's own outer border
// and auto-fit limits.
[[nodiscard]] VuduriStyle buildVuduriStyle(bool outerBorder, std::optional<double> maxColumnWidth,
                                           std::optional<double> maxRowHeight);

}  // namespace tandrel::data_grid
