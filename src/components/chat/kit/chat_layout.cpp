// Shared thread layout rules.

#include "components/chat/kit/chat_layout.h"

#include <QWidget>

#include <algorithm>

namespace tandrel::chat {

bool usesMobileContextLayout(const QWidget* view) {
  if (!view) return false;
  const QWidget* window = view->window();
  // The comparison is strict: a window 600 wide is not narrow, one 599 wide is.
  return (window ? window : view)->width() < kNarrowLayoutWidth;
}

QEasingCurve emphasizedEasingCurve() {
  // Two cubic segments meeting at (0.5, 0.5): ease-in (0.32, 0), then
  // ease-out (0.68, 1), with their handles tangent at the midpoint.
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // Each segment starts where the last one ended, and the spline has to finish at (1, 1).
  curve.addCubicBezierSegment(QPointF(0.32, 0.0), QPointF(0.22, 0.5), QPointF(0.5, 0.5));
  curve.addCubicBezierSegment(QPointF(0.78, 0.5), QPointF(0.68, 1.0), QPointF(1.0, 1.0));
  return curve;
}

int preferredHeightForWidth(const QWidget* view, int width) {
  const int wanted = view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height();
  // std::clamp needs its lower bound not to exceed the upper, so the maximum is first raised to
  // the minimum. The view must not be null here.
  return std::clamp(wanted, view->minimumHeight(), std::max(view->minimumHeight(), view->maximumHeight()));
}

QFont statusTextFont(const QWidget* view) {
  QFont font = view ? view->font() : QFont();
  font.setPixelSize(13);
  return font;
}

}  // namespace tandrel::chat
