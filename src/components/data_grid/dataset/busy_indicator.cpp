/*
 * Draws a spinning ring: a timer advances an angle and requests a repaint, which draws a quarter
 * arc over a full circle. The timer runs only between show and hide events.
 */
#include "components/data_grid/dataset/busy_indicator.h"

#include "components/ui/studio_theme.h"

#include <QPainter>

namespace tandrel::data_grid {

BusyIndicator::BusyIndicator(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  timer_.setInterval(50);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    // Twelve steps of 30 degrees at 50 ms each make one turn in about 600 ms.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double pen = std::max(1.5, width() / 7.0);
  // Inset by half the pen, because the stroke is centred on the outline and would be clipped at
  // the widget's edge.
  const QRectF ring = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
  painter.setPen(QPen(studio::color(studio::colors::kBorder), pen));
  painter.drawEllipse(ring);
  painter.setPen(QPen(studio::color(studio::colors::kForeground), pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start turns
  // the arc clockwise.
  painter.drawArc(ring, -angle_ * 16, 90 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

}  // namespace tandrel::data_grid
