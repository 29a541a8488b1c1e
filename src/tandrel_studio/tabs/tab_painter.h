#pragma once

// The drawing under the tab strip: a base line along the bottom and, for a
// selected tab, a raised outline with rounded top corners and flared feet,
// filled with the selected colour; thin separators between unselected tabs.

#include <QColor>
#include <QLineF>
#include <QPainterPath>
#include <QSizeF>

#include <vector>

class QPainter;

namespace tandrel::studio {

struct TabPainter {
  int tabCount = 0;
  QColor borderColor;
  QColor selectedColor;
  double tabWidth = 100;
  int selectedIndex = -1;  // none

  // The outline for a box of `size`: the base line, raised around the selected tab.
  [[nodiscard]] QPainterPath path(const QSizeF& size) const;
  // The separators, each 1 wide.
  [[nodiscard]] std::vector<QLineF> separators(const QSizeF& size) const;
  void paint(QPainter& painter, const QSizeF& size) const;
  [[nodiscard]] bool shouldRepaint(const TabPainter& previous) const;
};

}  // namespace tandrel::studio
