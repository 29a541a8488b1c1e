#include "components/data_grid/dataset/cell_syntax.h"

namespace tandrel::data_grid {

std::optional<QColor> cellTokenColor(std::string_view token) {
  // Material Darker, as highlight.js publishes it.
  if (token == "comment") return QColor(0x4a, 0x4a, 0x4a);
  if (token == "number" || token == "literal") return QColor(0xf7, 0x8c, 0x6c);
  if (token == "string") return QColor(0xc3, 0xe8, 0x8d);
  if (token == "meta") return QColor(0xff, 0x53, 0x70);
  return std::nullopt;
}

CellTextSpan highlightCellJson(const QString& text) { return CellTextSpan{text, {}}; }

}  // namespace tandrel::data_grid
