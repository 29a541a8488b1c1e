#include "tandrel_studio/shell/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace tandrel::studio {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  setText(text);
  setToolTip(QString());
  updateGeometry();
  update();
}

bool ElidedLabel::isElided() const { return fontMetrics().horizontalAdvance(full_) > contentsRect().width(); }

QSize ElidedLabel::minimumSizeHint() const {
  // The one line's height, as sizeHint gives it: the label's own hint would
  // lay the whole text out three times, in every cell of a list.
  ensurePolished();
  const QMargins m = contentsMargins();
  return {0, fontMetrics().height() + m.top() + m.bottom()};
}

QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 1,
          fontMetrics().height() + m.top() + m.bottom()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  const QRect box = contentsRect();
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, box.width());
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  painter.drawText(box, int(alignment() | Qt::TextSingleLine), shown);
}

}  // namespace tandrel::studio
