#include "components/data_grid/widgets/text_cell_delegate.h"

#include "components/data_grid/widgets/grid_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>

namespace tandrel::data_grid {

namespace {

class TextCellLayout final : public CellLayout {
public:
  TextCellLayout(QString text, const TextCellLook& look)
      : text_(std::move(text)), look_(look) {}

  void paint(QPainter& painter, const QRectF& rect) override {
    const QRectF inner = rect.marginsRemoved(look_.padding);
    if (inner.width() <= 0 || inner.height() <= 0) return;
    if (inner.width() != preparedWidth_) {
      // Cut and laid out once per width; scrolling only draws it again.
      preparedWidth_ = inner.width();
      const QFontMetricsF metrics(look_.font);
      prepared_.setText(elideWithDots(text_, metrics, inner.width()));
      prepared_.setTextFormat(Qt::PlainText);
      prepared_.prepare(QTransform(), look_.font);
      textHeight_ = metrics.height();
    }
    painter.setFont(look_.font);
    painter.setPen(look_.color);
    painter.drawStaticText(QPointF(inner.left(), inner.top() + (inner.height() - textHeight_) / 2),
                           prepared_);
  }

  [[nodiscard]] QSizeF measure(std::optional<double> maxWidth) const override {
    QSizeF size = measureSingleLine(text_, look_.font);
    size = size.grownBy(look_.padding);
    if (maxWidth) size.setWidth(std::min(size.width(), *maxWidth));
    return size;
  }

private:
  QString text_;
  TextCellLook look_;
  double preparedWidth_ = -1;
  double textHeight_ = 0;
  QStaticText prepared_;
};

}  // namespace

TextCellDelegate::TextCellDelegate(TextOf textOf, Look look)
    : textOf_(std::move(textOf)), look_(std::move(look)) {}

std::unique_ptr<CellLayout> TextCellDelegate::getCellLayout(const VuduriCellPtr& cell) const {
  return std::make_unique<TextCellLayout>(cell ? textOf_(*cell) : QString(), look_);
}

}  // namespace tandrel::data_grid
