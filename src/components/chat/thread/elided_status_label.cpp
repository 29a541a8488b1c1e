// One-line elided text.

#include "components/chat/thread/elided_status_label.h"

#include <QPainter>

namespace tandrel::chat {

ElidedStatusLabel::ElidedStatusLabel(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedStatusLabel::setText(const QString& text) {
  QString line = text;
  // The pair goes first, so that "a\r\nb" becomes "a b"; taken singly, its two characters would
  // leave two blanks.
  line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  line.replace('\n', ' ').replace('\r', ' ');
  if (line == text_) return;
  text_ = line;
  updateGeometry();
  update();
}

void ElidedStatusLabel::setColor(const QColor& color) {
  color_ = color;
  update();
}

QString ElidedStatusLabel::shownText() const {
  return QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width());
}

// Measures the whole text and not the elided one, so the hint does not shrink with the width the
// label happens to have.
QSize ElidedStatusLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

// A minimum width of 0 lets a layout squeeze the label below its text, and shownText() then cuts
// it to fit.
QSize ElidedStatusLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void ElidedStatusLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

}  // namespace tandrel::chat
