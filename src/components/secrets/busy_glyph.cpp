/*
 * Draws a glyph that a timer turns in steps: each tick moves the angle on and asks for a repaint.
 * The timer runs between showEvent and hideEvent, so a hidden glyph causes no ticks.
 */
#include "components/secrets/busy_glyph.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_theme.h"

#include <QPainter>

namespace tandrel::studio {

namespace {

// "loader-circle" of the kit's icon font.
constexpr char32_t kLoaderCircle = 57610;

}  // namespace

BusyGlyph::BusyGlyph(int pixels, QWidget* parent) : QWidget(parent), pixels_(pixels) {
  setFixedSize(pixels, pixels);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Only the drawing turns; nothing waits on it.
  turn_.setInterval(80);
  connect(&turn_, &QTimer::timeout, this, [this] {
    // Twelve steps make a full turn, 960 ms at 80 ms each; 330 + 30 wraps to 0.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void BusyGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Moves the origin to the centre and back, so the glyph turns about its middle and not the top
  // left corner.
  painter.translate(width() / 2.0, height() / 2.0);
  painter.rotate(angle_);
  painter.translate(-width() / 2.0, -height() / 2.0);
  paintGlyph(painter, rect(), kLoaderCircle, pixels_, QColor(colors::kForeground));
}

void BusyGlyph::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  turn_.start();
}

void BusyGlyph::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  turn_.stop();
}

}  // namespace tandrel::studio
