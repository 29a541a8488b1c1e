/*
 * Lays out one styled text with QTextLayout and answers drawing, hit-testing and range queries
 * from the result. The setters only store their input and drop the old layout; layOut() builds the
 * new one and caches it by width. draw(), positionAt() and boxesOf() read that layout and do not
 * build it, so layOut() must run after each change, or they draw nothing, return 0 and return no
 * boxes.
 */
#include "components/file_preview/styled_text_layout.h"

#include <QPainter>
#include <QTextOption>

#include <limits>

namespace tandrel::studio {

StyledTextLayout::StyledTextLayout() = default;

StyledTextLayout::~StyledTextLayout() = default;

void StyledTextLayout::setContent(const QString& text, const QFont& font, const QColor& color,
                                  QList<QTextLayout::FormatRange> formats, std::optional<double> lineHeight,
                                  bool wrap) {
  // The replacement below swaps one character for one, so format ranges and positions counted in
  // the original text stay valid.
  text_ = text;
  // Line ends break lines in a layout only as line separators.
  text_.replace(QChar('\n'), QChar(QChar::LineSeparator));
  font_ = font;
  color_ = color;
  formats_ = std::move(formats);
  lineHeight_ = lineHeight;
  wrap_ = wrap;
  invalidate();
}

// Formats can change fonts and so line breaks and heights, which is why the whole layout is
// dropped.
void StyledTextLayout::setFormats(QList<QTextLayout::FormatRange> formats) {
  formats_ = std::move(formats);
  invalidate();
}

void StyledTextLayout::invalidate() {
  layout_.reset();
  laidOutWidth_.reset();
}

double StyledTextLayout::layOut(double width) {
  // Unwrapped text gets infinity as its cache key, which equals itself, so a change of width does
  // not lay it out again. Wrapped text is given a width of at least 1.
  const double target = wrap_ ? std::max(1.0, width) : std::numeric_limits<double>::infinity();
  if (layout_ && laidOutWidth_ && (*laidOutWidth_ == target)) return height_;
  layout_ = std::make_unique<QTextLayout>(text_, font_);
  QTextOption option;
  option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  layout_->setTextOption(option);
  layout_->setFormats(formats_);
  layout_->setCacheEnabled(true);
  // lineHeight_ is a multiple of the font's pixel size. A font sized in points reports -1 there,
  // which makes the box negative and leaves the natural line height in force.
  const double box = lineHeight_ ? *lineHeight_ * font_.pixelSize() : 0;
  double y = 0;
  naturalWidth_ = 0;
  layout_->beginLayout();
  for (;;) {
    QTextLine line = layout_->createLine();
    if (!line.isValid()) break;
    // Unwrapped text still needs a width for its lines to be laid out.
    line.setLineWidth(wrap_ ? target : 1e7);
    const double lineBox = std::max(box, line.height());
    line.setPosition(QPointF(0, y + (lineBox - line.height()) / 2));
    y += lineBox;
    naturalWidth_ = std::max(naturalWidth_, line.naturalTextWidth());
  }
  layout_->endLayout();
  laidOutWidth_ = target;
  height_ = y;
  return height_;
}

void StyledTextLayout::draw(QPainter& painter, const QPointF& origin, int selectionStart, int selectionEnd,
                            const QColor& selectionColor) const {
  if (!layout_) return;
  QList<QTextLayout::FormatRange> selections;
  // An empty or reversed range draws no highlight.
  if (selectionEnd > selectionStart) {
    QTextCharFormat format;
    format.setBackground(selectionColor);
    selections.append({selectionStart, selectionEnd - selectionStart, format});
  }
  painter.save();
  painter.setPen(color_);
  layout_->draw(&painter, origin, selections);
  painter.restore();
}

int StyledTextLayout::positionAt(const QPointF& point) const {
  if (!layout_ || layout_->lineCount() == 0) return 0;
  for (int i = 0; i < layout_->lineCount(); ++i) {
    const QTextLine line = layout_->lineAt(i);
    // Takes the first line whose bottom lies below the point, so points above the text go to the
    // first line and points beneath it to the last. A point in the gap between two lines goes to
    // the lower one. Coordinates are relative to the layout, without the origin given to draw().
    if (point.y() < line.y() + line.height() || i == layout_->lineCount() - 1) {
      return line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
    }
  }
  return int(text_.size());
}

QList<QRectF> StyledTextLayout::boxesOf(int start, int end) const {
  QList<QRectF> boxes;
  if (!layout_) return boxes;
  for (int i = 0; i < layout_->lineCount(); ++i) {
    const QTextLine line = layout_->lineAt(i);
    const int lineStart = line.textStart();
    const int lineEnd = lineStart + line.textLength();
    const int from = std::max(start, lineStart);
    const int to = std::min(end, lineEnd);
    if (from >= to) continue;
    const double x1 = line.cursorToX(from);
    const double x2 = line.cursorToX(to);
    // In right-to-left text the end can lie left of the start, so the two x values are sorted. The
    // box has the line's own height, without the extra space from lineHeight_.
    boxes.append(QRectF(QPointF(std::min(x1, x2), line.y()), QPointF(std::max(x1, x2), line.y() + line.height())));
  }
  return boxes;
}

}  // namespace tandrel::studio
