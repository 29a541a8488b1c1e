/*
 * Computes where a popover goes and how large it may be, in plain geometry; only globalBox reads a
 * live widget.
 */
#include "components/ui/menu_anchor.h"

#include <QWidget>

#include <algorithm>

namespace tandrel::studio {

AlignmentAnchor defaultMenuAnchor() { return {{-1, -1}, {-1, 1}, {0, 8}}; }

QPointF alignedTopLeft(const AlignmentAnchor& anchor, const QRectF& target, const QSizeF& size) {
  // With the default anchor and a target at (100, 50) sized 80 × 30: (100, 50) + (0, 30) + (0, 8)
  // − (0, 0) = (100, 88).
  return target.topLeft() + anchor.target.pointIn(target.size()) + anchor.offset - anchor.menu.pointIn(size);
}

QSizeF BoxConstraints::constrain(const QSizeF& size) const {
  auto clamp = [](double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); };
  // The minimum wins over a smaller maximum: limits of 200 and 100 give 200.
  return {clamp(size.width(), minWidth, std::max(minWidth, maxWidth)),
          clamp(size.height(), minHeight, std::max(minHeight, maxHeight))};
}

std::optional<QRectF> globalBox(const QWidget* widget) {
  if (!widget || !widget->isVisible()) return std::nullopt;
  const QSize size = widget->size();
  if (size.isEmpty()) return std::nullopt;
  return QRectF(QPointF(widget->mapToGlobal(QPoint(0, 0))), QSizeF(size));
}

}  // namespace tandrel::studio
