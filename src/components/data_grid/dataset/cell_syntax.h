#pragma once

// The colours of cell values: JSON highlighted as code, and scalar values
// in the token colour of their kind, both from the cell syntax theme (the
// Material Darker colours of the dark theme).

#include <QColor>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <optional>
#include <string_view>

namespace tandrel::data_grid {

// Text with format ranges laid over the cell's own style.
struct CellTextSpan final {
  QString text;
  QList<QTextLayout::FormatRange> formats;
};

// The theme's colour for a highlight token class ("comment", "number",
// "literal", "string", "meta"); none when the theme has none.
[[nodiscard]] std::optional<QColor> cellTokenColor(std::string_view token);

// JSON text highlighted as the file "cell.json" would be; the plain text
// when it cannot be.
[[nodiscard]] CellTextSpan highlightCellJson(const QString& text);

}  // namespace tandrel::data_grid
