/*
 * Stores the latest levels and colour and turns them into vertical bars at paint time, centred on
 * the widget's middle. The setters compare before they store, so a caller may push unchanged
 * values freely without causing a repaint.
 */
#include "components/chat/composer/audio_waveform_painter.h"

#include "components/ui/studio_theme.h"
#include "conversation/media/audio_levels.h"

#include <QPainter>

namespace tandrel::chat {

AudioWaveformPainter::AudioWaveformPainter(QWidget* parent)
    : QWidget(parent), color_(studio::colors::kForeground) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AudioWaveformPainter::setLevels(std::vector<double> levels) {
  if (levels == levels_) return;
  levels_ = std::move(levels);
  ++redrawRequests_;
  update();
}

void AudioWaveformPainter::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  ++redrawRequests_;
  update();
}

void AudioWaveformPainter::paintEvent(QPaintEvent*) {
  const auto bars = audioWaveformBars(levels_, width(), height());
  if (bars.empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double middle = height() / 2.0;
  for (const auto& bar : bars) {
    QColor color = color_;
    // The bar's opacity scales the colour's own alpha: a colour at 0.5 gives 0.33 for an active
    // bar and 0.12 for an inactive one.
    color.setAlphaF(float(color_.alphaF() * (bar.active ? kActiveOpacity : kInactiveOpacity)));
    // The round caps reach one pixel beyond each end, so even a silent bar
    // of 1 pixel shows as a dot.
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // A bar of height 10 in the 32-pixel widget runs from 11 to 21, before the caps.
    const double half = bar.height / 2;
    painter.drawLine(QPointF(bar.x, middle - half), QPointF(bar.x, middle + half));
  }
}

}  // namespace tandrel::chat
