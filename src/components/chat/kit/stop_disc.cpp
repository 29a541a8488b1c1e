/*
 * Paints a filled disc of fixed diameter in the middle of the widget, whatever its size, then
 * draws the close glyph from the icon font over it in the background colour.
 */
#include "components/chat/kit/stop_disc.h"

#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QPainter>

namespace tandrel::chat {

StopDisc::StopDisc(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void StopDisc::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Halves are kept: a 25-pixel widget puts the disc's edge at 3.5.
  const QRectF disc(width() / 2.0 - kDiameter / 2.0, height() / 2.0 - kDiameter / 2.0, kDiameter, kDiameter);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(studio::colors::kForeground));
  painter.drawEllipse(disc);
  painter.setFont(studio::iconFont(12));
  painter.setPen(QColor(studio::colors::kBackground));
  painter.drawText(disc, Qt::AlignCenter, QString::fromUcs4(&studio::icons::kClose, 1));
}

}  // namespace tandrel::chat
