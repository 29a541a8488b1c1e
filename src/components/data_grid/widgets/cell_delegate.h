#pragma once

// How cells look: the embedding screen gives the table a delegate that makes
// one layout per shown cell. The table keeps a layout while its cell stays
// in view with equal data, so a layout may cache whatever it prepared.

#include "components/data_grid/cell_data.h"

#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>

class QPainter;

namespace tandrel::data_grid {

class GridGlyphPainter;

class CellLayout {
public:
  virtual ~CellLayout() = default;

  // Paints the content into `rect`: the cell without the pixel column and
  // row at its right and bottom, where the table lines run. Never called
  // with an empty rect.
  virtual void paint(QPainter& painter, const QRectF& rect) = 0;
  // As `paint`, drawing one-line texts' glyph runs through `glyphs`, which
  // the cells of one paint share.
  virtual void paintWith(QPainter& painter, const QRectF& rect, GridGlyphPainter& glyphs) {
    (void)glyphs;
    paint(painter, rect);
  }
  // The content's natural size; at most `maxWidth` wide when one is given.
  // Header auto-fit measures with it.
  [[nodiscard]] virtual QSizeF measure(std::optional<double> maxWidth) const = 0;

protected:
  CellLayout() = default;
};

class CellDelegate {
public:
  virtual ~CellDelegate() = default;

  [[nodiscard]] virtual std::unique_ptr<CellLayout> getCellLayout(const VuduriCellPtr& cell) const = 0;
  // Where the inline editor's content sits over a cell (null: an empty one).
  [[nodiscard]] virtual Qt::Alignment editorAlignment(const VuduriCellData* cell) const {
    (void)cell;
    return Qt::AlignLeft | Qt::AlignVCenter;
  }

protected:
  CellDelegate() = default;
};

}  // namespace tandrel::data_grid
