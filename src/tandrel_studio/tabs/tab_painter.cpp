/*
 * Builds the outline under a tab strip and the lines between tabs as plain geometry from the
 * fields and a size, which paint() then draws in order: the selected tab's fill, the border over
 * it, and the separators last.
 */
#include "tandrel_studio/tabs/tab_painter.h"

#include <QPainter>
#include <QPen>

namespace tandrel::studio {
namespace {

constexpr double kRadius = 8;
constexpr double kTop = 5;

}  // namespace

QPainterPath TabPainter::path(const QSizeF& size) const {
  // One pixel up from the bottom, so the base line stays inside the box.
  const double b = size.height() - 1;
  QPainterPath p(QPointF(0, b));
  if (selectedIndex < 0) {
    p.lineTo(size.width(), b);
    return p;
  }
  // Index 1 at width 100 spans 108 to 208; its feet reach 8 further, from 100 to 216.
  const double l = kRadius + selectedIndex * tabWidth;
  const double w = tabWidth;
  const double d = 2 * kRadius;
  // Qt's arc angles grow counter-clockwise on screen, from 3 o'clock.
  p.lineTo(l - kRadius, b);
  p.arcTo(QRectF(l - d, b - d, d, d), 270, 90);  // foot, counter-clockwise up to (l, b - 8)
  p.lineTo(l, kTop + kRadius);
  p.arcTo(QRectF(l, kTop, d, d), 180, -90);  // top-left corner, clockwise to (l + 8, 5)
  p.lineTo(l + w - kRadius, kTop);
  p.arcTo(QRectF(l + w - d, kTop, d, d), 90, -90);  // top-right corner, clockwise to (l + w, 13)
  p.lineTo(l + w, b - kRadius);
  p.arcTo(QRectF(l + w, b - d, d, d), 180, 90);  // foot, counter-clockwise out to (l + w + 8, b)
  p.lineTo(size.width(), b);
  return p;
}

std::vector<QLineF> TabPainter::separators(const QSizeF& size) const {
  std::vector<QLineF> lines;
  const double b = size.height() - 1;
  for (int i = 1; i < tabCount; ++i) {
    // Boundary i lies between tabs i - 1 and i, so both edges of the selected tab are left out:
    // with five tabs and index 2 selected, 1 and 4 remain.
    if (i == selectedIndex || i == selectedIndex + 1) continue;
    const double x = i * tabWidth + 5;
    lines.emplace_back(x, 18, x, b - 16);
  }
  return lines;
}

void TabPainter::paint(QPainter& painter, const QSizeF& size) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath outline = path(size);
  // Filling closes the path along the base line, so only the raised tab takes colour.
  if (selectedIndex >= 0) painter.fillPath(outline, selectedColor);
  painter.setPen(QPen(borderColor, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outline);
  QColor separator(Qt::black);
  separator.setAlphaF(0.2);
  painter.setPen(QPen(separator, 1));
  for (const auto& line : separators(size)) painter.drawLine(line);
  painter.restore();
}

bool TabPainter::shouldRepaint(const TabPainter& previous) const {
  return tabWidth != previous.tabWidth || selectedIndex != previous.selectedIndex ||
         borderColor != previous.borderColor || selectedColor != previous.selectedColor;
}

}  // namespace tandrel::studio
