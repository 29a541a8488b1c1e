/*
 * Draws a ring with a brighter or recoloured quarter arc that a timer turns while the widget is
 * shown.
 */
#include "components/ui/spinner.h"

#include "components/ui/studio_theme.h"

#include <QPainter>

#include <algorithm>

namespace tandrel::studio {

Spinner::Spinner(int pixels, QWidget* parent)
    : QWidget(parent), pixels_(pixels), color_(color(colors::kForeground)) {
  setFixedSize(pixels, pixels);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Only the drawing turns; nothing waits on it.
  turn_.setInterval(50);
  connect(&turn_, &QTimer::timeout, this, [this] {
    // Twelve steps of 30 degrees make one turn in about 600 ms.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A size of 16 gives a pen of 2, and 8 gives 1.5. The ring is inset by half the pen so the
  // stroke stays inside the widget.
  const double pen = std::max(1.5, pixels_ / 8.0);
  const QRectF ring = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
  painter.setPen(QPen(color(colors::kBorder), pen));
  painter.drawEllipse(ring);
  painter.setPen(QPen(color_, pen, Qt::SolidLine, Qt::RoundCap));
  // Qt measures arcs in sixteenths of a degree, counter-clockwise; the minus makes it turn
  // clockwise.
  painter.drawArc(ring, -angle_ * 16, 90 * 16);
}

void Spinner::setColor(const QColor& color) {
  color_ = color;
  update();
}

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  turn_.start();
}

void Spinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  turn_.stop();
}

}  // namespace tandrel::studio
