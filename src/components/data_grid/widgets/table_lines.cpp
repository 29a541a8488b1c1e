#include "components/data_grid/widgets/table_lines.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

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

namespace {

bool tableLinesWhole(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

// Fills `rect` as the antialiased fill does, given that `device` is a
// translation. A line's pixels are filled whole along its length; only the
// pixels at its two ends may be partly covered. The whole ones take the
// plain fill (one run per row instead of the rasteriser's spans), the ends
// the antialiased one: the same pixels.
void tableLinesFill(QPainter& painter, const QRectF& rect, const QPointF& shift, const QBrush& brush) {
  const QRectF d = rect.translated(shift);
  const bool wholeX = tableLinesWhole(d.left()) && tableLinesWhole(d.right());
  const bool wholeY = tableLinesWhole(d.top()) && tableLinesWhole(d.bottom());
  if (!wholeX && !wholeY) {
    painter.fillRect(rect, brush);
    return;
  }
  // Along the axis whose ends are whole, the other axis is cut at whole pixels.
  const double from = wholeX ? d.top() : d.left();
  const double to = wholeX ? d.bottom() : d.right();
  const double inFrom = std::min(to, std::ceil(from - 1e-9));
  const double inTo = std::max(inFrom, std::floor(to + 1e-9));
  const auto part = [&](double a, double b) {
    return wholeX ? QRectF(d.left(), a, d.width(), b - a) : QRectF(a, d.top(), b - a, d.height());
  };
  if (inFrom > from) painter.fillRect(part(from, inFrom).translated(-shift), brush);
  if (inTo > inFrom) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(part(inFrom, inTo).translated(-shift), brush);
    painter.setRenderHint(QPainter::Antialiasing, true);
  }
  if (to > inTo) painter.fillRect(part(inTo, to).translated(-shift), brush);
}

}  // namespace

void TableLines::paint(QPainter& painter, const QSizeF& layerSize) const {
  if (color_.alpha() == 0 || (columns_.empty() && rows_.empty())) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(-0.5, -0.5);
  painter.translate(origin_);
  // Each line is the pen's stroke along (x, 0)-(x, height): the rectangle
  // of its width centred on the line. On whole pixels that rectangle is
  // exactly one column of pixels; elsewhere it is blended like the stroke.
  const QTransform device = painter.deviceTransform();
  const bool translates = device.type() <= QTransform::TxTranslate;
  const QPointF shift(device.dx(), device.dy());
  const auto fill = [&](const QRectF& rect) {
    if (translates) {
      tableLinesFill(painter, rect, shift, brush_);
    } else {
      painter.fillRect(rect, brush_);
    }
  };
  const double half = kStrokeWidth / 2;
  double x = 0;
  for (double extent : columns_) {
    x += extent;
    fill(QRectF(x - half, 0, kStrokeWidth, layerSize.height()));
  }
  double y = 0;
  for (double extent : rows_) {
    y += extent;
    fill(QRectF(0, y - half, layerSize.width(), kStrokeWidth));
  }
  painter.restore();
}

}  // namespace tandrel::data_grid
