// The colour-cycling busy ring.

#include "components/chat/kit/cycling_progress_indicator.h"

#include "components/chat/kit/repeating_animation.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tandrel::chat {

namespace {

QColor mix(const QColor& a, const QColor& b, double u) {
  auto channel = [u](int x, int y) { return int(std::lround(x + (y - x) * u)); };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                channel(a.alpha(), b.alpha()));
}

}  // namespace

CyclingProgressIndicator::CyclingProgressIndicator(double strokeWidth, QWidget* parent)
    : QWidget(parent),
      strokeWidth_(strokeWidth),
      cycle_(new RepeatingAnimation(this, std::chrono::milliseconds(kCyclePeriodMs))),
      spin_(new RepeatingAnimation(this, std::chrono::milliseconds(1333))) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

const std::array<QColor, 3>& CyclingProgressIndicator::cycleColors() {
  static const std::array<QColor, 3> colors = {QColor("#60a5fa"), QColor("#a78bfa"), QColor("#34d399")};
  return colors;
}

QColor CyclingProgressIndicator::colorAt(double t) {
  const auto& c = cycleColors();
  // The phase is split into thirds. At t = 0.5, 3t is 1.5, so k is 1 and u is 0.5, halfway from
  // the second colour to the third. At t = 1 the clamp keeps k at 2 with u = 1, which gives the
  // first colour again and joins up with t = 0.
  const int k = std::clamp(int(std::floor(3 * t)), 0, 2);
  const double u = std::clamp(3 * t - k, 0.0, 1.0);
  static const QEasingCurve easeInOut = [] {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
  }();
  return mix(c[k], c[(k + 1) % 3], easeInOut.valueForProgress(u));
}

bool CyclingProgressIndicator::isAnimating() const { return cycle_->isRunning(); }

void CyclingProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the arc, so the box is smaller by one stroke width to keep the ring
  // inside the widget.
  const double side = std::min(width(), height()) - strokeWidth_;
  const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
  QPen pen(colorAt(cycle_->value()), strokeWidth_);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // An arc that turns and breathes between a quarter and three quarters.
  const double spin = spin_->value();
  // The sweep is 90 degrees at phase 0, 270 at 0.5 and back to 90 at 1.
  const double sweep = 90 + 180 * (0.5 - 0.5 * std::cos(spin * 2 * M_PI));
  // Two whole turns per period, so the wrap from 1 to 0 shows no jump. Negative angles run
  // clockwise, and drawArc counts in sixteenths of a degree.
  const double start = -spin * 360 * 2;
  painter.drawArc(box, int(start * 16), int(-sweep * 16));
}

}  // namespace tandrel::chat
