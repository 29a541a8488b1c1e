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
  if (color == color_ && pen_.widthF() == kStrokeWidth) return;
  color_ = color;
  pen_ = QPen(color, kStrokeWidth);
  pen_.setCapStyle(Qt::FlatCap);
}

void TableLines::paint(QPainter& painter, const QSizeF& layerSize) const {
  if (color_.alpha() == 0 || (columns_.empty() && rows_.empty())) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(pen_);
  painter.translate(-0.5, -0.5);
  painter.translate(origin_);
  double x = 0;
  for (double extent : columns_) {
    x += extent;
    painter.drawLine(QPointF(x, 0), QPointF(x, layerSize.height()));
  }
  double y = 0;
  for (double extent : rows_) {
    y += extent;
    painter.drawLine(QPointF(0, y), QPointF(layerSize.width(), y));
  }
  painter.restore();
}

}  // namespace tandrel::data_grid
