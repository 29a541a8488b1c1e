#include "components/data_grid/widgets/table_lines.h"

#include <QPainter>

namespace tandrel::data_grid {

void TableLines::setGeometry(std::vector<double> columnExtents, std::vector<double> rowExtents,
                             QPointF origin) {
  columns_ = std::move(columnExtents);
  rows_ = std::move(rowExtents);
  origin_ = origin;
}

void TableLines::setColor(const QColor& color) {
  if (color == color_ && brush_.style() != Qt::NoBrush) return;
  color_ = color;
  brush_ = QBrush(color);
}

void TableLines::paint(QPainter& painter, const QSizeF& layerSize) const {
  if (color_.alpha() == 0 || (columns_.empty() && rows_.empty())) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(-0.5, -0.5);
  painter.translate(origin_);
  // Each line is the pen's stroke along (x, 0)-(x, height): the rectangle
  // of its width centred on the line. On whole pixels that rectangle is
  // exactly one column of pixels, which the painter fills without any
  // edge arithmetic; elsewhere it is blended like the stroke.
  const double half = kStrokeWidth / 2;
  double x = 0;
  for (double extent : columns_) {
    x += extent;
    painter.fillRect(QRectF(x - half, 0, kStrokeWidth, layerSize.height()), brush_);
  }
  double y = 0;
  for (double extent : rows_) {
    y += extent;
    painter.fillRect(QRectF(0, y - half, layerSize.width(), kStrokeWidth), brush_);
  }
  painter.restore();
}

}  // namespace tandrel::data_grid
