/*
 * Paints the strips and name cells of plain lists and makes their toolbar buttons. Both widgets
 * draw straight from the theme's colours and their present size.
 */
#include "components/ui/list_rows.h"

#include "components/ui/studio_theme.h"

#include <QPainter>
#include <QPushButton>

namespace tandrel::studio {

void RuledStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The last pixel row: at a height of 40 the line is at y = 39.
  painter.fillRect(QRect(0, height() - 1, width(), 1), color(colors::kBorder));
}

RowNameButton::RowNameButton(const QString& name, int rowHeight, QWidget* parent)
    : QAbstractButton(parent), rowHeight_(rowHeight) {
  setText(name);
  setAccessibleName(name);
  setToolTip(name);
  setCursor(Qt::PointingHandCursor);
  // Makes Qt repaint on enter and leave, which paintEvent needs because it tests underMouse().
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void RowNameButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (underMouse()) painter.fillRect(rect(), color(colors::kHover));
  painter.setPen(color(colors::kForeground));
  // 16 px free on the left and 8 on the right: a cell 200 wide leaves 176 before the name is cut.
  const QRect box = rect().adjusted(16, 0, -8, 0);
  painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
}

QPushButton* listToolbarButton(const QString& text) {
  auto* button = new QPushButton(text);
  setButtonVariant(button, "outline");
  setButtonSize(button, "sm");
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace tandrel::studio
