#include "components/data_grid/widgets/grid_text.h"

#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace tandrel::data_grid {

namespace {

// Cut points never split a surrogate pair.
qsizetype safeCut(const QString& text, qsizetype at) {
  if (at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate()) return at - 1;
  return at;
}

}  // namespace

QString elideWithDots(const QString& text, const QFontMetricsF& metrics, double maxWidth) {
  const double whole = metrics.horizontalAdvance(text);
  if (whole <= maxWidth) return text;
  const QString dots = QString::fromLatin1(kGridEllipsis);
  const double dotsWidth = metrics.horizontalAdvance(dots);
  if (dotsWidth > maxWidth) {
    QString part = dots;
    while (!part.isEmpty() && metrics.horizontalAdvance(part) > maxWidth) part.chop(1);
    return part;
  }
  // The longest prefix whose width with the dots fits; widths grow with the
  // prefix. Measuring is shaping, so the search starts where the text's
  // mean character width puts the cut: for even widths (code fonts, digits)
  // two measures find it, else a binary search between what they settled.
  const auto fits = [&](qsizetype length) {
    return metrics.horizontalAdvance(text.left(safeCut(text, length)) + dots) <= maxWidth;
  };
  const qsizetype size = text.size();
  qsizetype low = 0;
  qsizetype high = size;
  if (size > 1 && whole > 0) {
    const auto guess = std::clamp<qsizetype>(qsizetype((maxWidth - dotsWidth) / whole * double(size)), 0, size - 1);
    if (fits(guess)) {
      if (!fits(guess + 1)) return text.left(safeCut(text, guess)) + dots;
      low = guess + 1;
    } else {
      high = std::max<qsizetype>(0, guess - 1);
    }
  }
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (fits(mid)) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return text.left(safeCut(text, low)) + dots;
}

QSizeF measureSingleLine(const QString& text, const QFont& font) {
  const QFontMetricsF metrics(font);
  return {metrics.horizontalAdvance(text), metrics.height()};
}

ParagraphLayout layoutParagraph(const QString& text, const QFont& font, double width,
                                std::optional<int> maxLines) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setCacheEnabled(false);
  ParagraphLayout out;
  double height = 0;
  double widest = 0;
  const double lineWidth = std::max(0.0, width);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    if (maxLines && out.lineCount == *maxLines) {
      out.elided = true;
      break;
    }
    ++out.lineCount;
    height += line.height();
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  if (out.lineCount == 0) height = QFontMetricsF(font).height();
  out.size = {widest, height};
  return out;
}

ShapedLineCache::ShapedLineCache(QFont font, std::size_t capacity)
    : font_(std::move(font)), metrics_(font_), lines_(capacity) {}

QStaticText ShapedLineCache::line(const QString& text, double width) {
  ShapedLine& line = lines_.get(text, [&] {
    ShapedLine made;
    made.whole.setTextFormat(Qt::PlainText);
    made.whole.setText(text);
    made.whole.prepare(QTransform(), font_);
    made.wholeWidth = made.whole.size().width();
    return made;
  });
  if (line.wholeWidth <= width) return line.whole;
  if (line.cutWidth != width) {
    line.cutWidth = width;
    line.cut = QStaticText();
    line.cut.setTextFormat(Qt::PlainText);
    line.cut.setText(elideWithDots(text, metrics_, width));
    line.cut.prepare(QTransform(), font_);
  }
  return line.cut;
}

}  // namespace tandrel::data_grid
