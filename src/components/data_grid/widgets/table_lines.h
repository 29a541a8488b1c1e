#pragma once

// The grid lines of one body area: a vertical line after every column and a
// horizontal line after every row, 1 pixel wide. The canvas is shifted by
// half a pixel so that a line after an extent ending on a whole pixel
// covers exactly the last pixel of that extent.

#include <QColor>
#include <QBrush>
#include <QPointF>
#include <QSizeF>

#include <vector>

class QPainter;

namespace tandrel::data_grid {

class TableLines final {
public:
  static constexpr double kStrokeWidth = 1.0;

  // The extents of the area's columns and rows, in order, and where the
  // first of them starts inside the layer.
  void setGeometry(std::vector<double> columnExtents, std::vector<double> rowExtents, QPointF origin);
  // The paint is made again only when the colour changes.
  void setColor(const QColor& color);

  [[nodiscard]] const std::vector<double>& columnExtents() const { return columns_; }
  [[nodiscard]] const std::vector<double>& rowExtents() const { return rows_; }
  [[nodiscard]] QPointF origin() const { return origin_; }

  // Nothing when the colour is fully transparent. Lines run one layer size
  // from the origin; the area's clip cuts what lies outside.
  void paint(QPainter& painter, const QSizeF& layerSize) const;

private:
  std::vector<double> columns_;
  std::vector<double> rows_;
  QPointF origin_;
  QColor color_;
  QBrush brush_;
};

}  // namespace tandrel::data_grid
