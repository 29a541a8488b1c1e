/*
 * Builds the ease-out curve once, on first use, and hands every caller the same instance.
 */
#include "components/data_grid/animation_timing.h"

#include <QPointF>

namespace tandrel::data_grid {

const QEasingCurve& easeOutCurve() {
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return c;
  }();
  return curve;
}

}  // namespace tandrel::data_grid
