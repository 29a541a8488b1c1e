// The sweeping band of the status hint and of busy preview blocks.

#include "components/chat/kit/processing_sweep.h"

#include "components/chat/kit/repeating_animation.h"
#include "components/ui/studio_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace tandrel::chat {

QLinearGradient processingSweepGradient(const QRectF& box, double t, const std::array<QColor, 3>& colors) {
  // The centre runs from -1.4 to 1.4. At t = 0.5 it is 0, so in a box 200 wide starting at 0 the
  // band reaches from x = 55 to x = 145.
  const double centre = 2.8 * t - 1.4;
  auto x = [&box](double alignment) { return box.left() + (alignment + 1) / 2 * box.width(); };
  QLinearGradient gradient(QPointF(x(centre - 0.45), box.center().y()), QPointF(x(centre + 0.45), box.center().y()));
  gradient.setColorAt(0, colors[0]);
  gradient.setColorAt(0.5, colors[1]);
  gradient.setColorAt(1, colors[2]);
  return gradient;
}

ProcessingStatusText::ProcessingStatusText(QString text, QFont font, QColor color, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      color_(std::move(color)),
      sweep_(new RepeatingAnimation(this, std::chrono::milliseconds(kSweepPeriodMs))) {
  setFont(font);
  // The height is fixed to the hint, while the width may shrink to the zero minimum below; the
  // paint then elides the text to whatever width is left.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ProcessingStatusText::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize ProcessingStatusText::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void ProcessingStatusText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QString shown = QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width());
  painter.setPen(color_);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
  // The same glyphs again, drawn only where the band passes: there they take
  // the background colour, so the band fades the text as it sweeps.
  QColor band(studio::colors::kBackground);
  // About 82 percent opaque, so the text still shows faintly at the middle of the band.
  band.setAlpha(210);
  const QLinearGradient gradient =
      processingSweepGradient(QRectF(rect()), sweep_->value(), {QColor(Qt::transparent), band, QColor(Qt::transparent)});
  // The gradient serves as the pen's brush and so colours only the glyphs. This pass must use the
  // same rectangle, alignment and elided string as the first, or the two would not coincide.
  painter.setPen(QPen(QBrush(gradient), 0));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

PreviewSweepOverlay::PreviewSweepOverlay(QWidget* parent)
    : QWidget(parent), sweep_(new RepeatingAnimation(this, std::chrono::milliseconds(kSweepPeriodMs))) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PreviewSweepOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  // A gradient pads with its end colours by default, so the outer stops also dim everything
  // outside the band, at about 13 percent black, rising to about 48 percent at the band's centre.
  const QLinearGradient gradient = processingSweepGradient(
      QRectF(rect()), sweep_->value(), {QColor::fromRgba(0x22000000), QColor::fromRgba(0x7A000000),
                                        QColor::fromRgba(0x22000000)});
  painter.fillPath(path, gradient);
}

}  // namespace tandrel::chat
