/*
 * Makes one layout per cell that holds the cell's text and draws it as a single vertically centred
 * line. The delegate and its layouts share one resolved look, with the font metrics and the cache
 * of shaped lines, so equal texts in different cells reuse the same work. A layout fetches its
 * line from that cache at the first paint and again when the inner width changes.
 */
#include "components/data_grid/widgets/text_cell_delegate.h"

#include "components/data_grid/widgets/grid_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>

namespace tandrel::data_grid {

// The look with what every cell would otherwise work out again: the font's
// metrics and line height, and the texts shaped so far. Layouts share it
// with the delegate.
struct TextCellDelegate::Resolved {
  // The members are built from this->look because the parameter has been moved from by then; look
  // must therefore stay declared before metrics and lines.
  explicit Resolved(TextCellLook look)
      : look(std::move(look)), metrics(this->look.font),
        lines(std::make_shared<ShapedLineCache>(this->look.font, 4096, this->look.plainGlyphs)) {}
  TextCellLook look;
  QFontMetricsF metrics;
  std::shared_ptr<ShapedLineCache> lines;
};

namespace {

class TextCellLayout final : public CellLayout {
public:
  TextCellLayout(QString text, std::shared_ptr<const TextCellDelegate::Resolved> resolved)
      : text_(std::move(text)), resolved_(std::move(resolved)) {}

  void paint(QPainter& painter, const QRectF& rect) override { paintText(painter, rect, nullptr); }
  void paintWith(QPainter& painter, const QRectF& rect, GridGlyphPainter& glyphs) override {
    paintText(painter, rect, &glyphs);
  }

  void paintText(QPainter& painter, const QRectF& rect, GridGlyphPainter* glyphs) {
    const auto& look = resolved_->look;
    const QRectF inner = rect.marginsRemoved(look.padding);
    if (inner.width() <= 0 || inner.height() <= 0) return;
    // The starting width of -1 never equals a positive inner width, so the first paint always
    // prepares the line.
    if (inner.width() != preparedWidth_) {
      // Prepared once per distinct text (and cut once per width); scrolling
      // only draws it again.
      preparedWidth_ = inner.width();
      prepared_ = resolved_->lines->line(text_, inner.width());
    }
    if (painter.font() != look.font) painter.setFont(look.font);
    if (painter.pen().color() != look.color) painter.setPen(look.color);
    // With an inner height of 24 and a line height of 16 the text starts 4 below the top; a line
    // taller than the cell sticks out equally above and below.
    const double y = inner.top() + (inner.height() - resolved_->metrics.height()) / 2;
    prepared_.draw(painter, QPointF(inner.left(), y), resolved_->lines->ascent(), look.font, glyphs);
  }

  [[nodiscard]] QSizeF measure(std::optional<double> maxWidth) const override {
    const auto& look = resolved_->look;
    QSizeF size(resolved_->metrics.horizontalAdvance(text_), resolved_->metrics.height());
    size = size.grownBy(look.padding);
    // The limit applies after the padding is added: a text 100 wide with 8 on both sides measures
    // 116, and a limit of 80 gives 80. The height is not limited.
    if (maxWidth) size.setWidth(std::min(size.width(), *maxWidth));
    return size;
  }

private:
  QString text_;
  std::shared_ptr<const TextCellDelegate::Resolved> resolved_;
  double preparedWidth_ = -1;
  PreparedLine prepared_;
};

}  // namespace

TextCellDelegate::TextCellDelegate(TextOf textOf, Look look)
    : textOf_(std::move(textOf)), resolved_(std::make_shared<const Resolved>(std::move(look))) {}

TextCellDelegate::~TextCellDelegate() = default;

const TextCellLook& TextCellDelegate::look() const { return resolved_->look; }

std::uint64_t TextCellDelegate::plainLines() const { return resolved_->lines->plainLines(); }

std::unique_ptr<CellLayout> TextCellDelegate::getCellLayout(const VuduriCellPtr& cell) const {
  // A null cell gets an empty text without calling textOf_, which takes a reference.
  return std::make_unique<TextCellLayout>(cell ? textOf_(*cell) : QString(), resolved_);
}

}  // namespace tandrel::data_grid
