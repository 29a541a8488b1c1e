#include "components/data_grid/widgets/grid_text.h"

#include <QPainter>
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

// The grid's cut, with `measure` giving the width of a text on one line
// (none: it cannot say, and neither can the cut).
template <typename Measure>
std::optional<QString> gridElideMeasured(const QString& text, double maxWidth, Measure&& measure) {
  const auto whole = measure(text);
  if (!whole) return std::nullopt;
  if (*whole <= maxWidth) return text;
  const QString dots = QString::fromLatin1(kGridEllipsis);
  const auto dotsWidth = measure(dots);
  if (!dotsWidth) return std::nullopt;
  if (*dotsWidth > maxWidth) {
    QString part = dots;
    for (;;) {
      if (part.isEmpty()) return part;
      const auto partWidth = measure(part);
      if (!partWidth) return std::nullopt;
      if (*partWidth <= maxWidth) return part;
      part.chop(1);
    }
  }
  // The longest prefix whose width with the dots fits; widths grow with the
  // prefix. The search starts where the text's mean character width puts
  // the cut: for even widths (code fonts, digits) two measures find it,
  // else a binary search between what they settled.
  bool failed = false;
  const auto fits = [&](qsizetype length) {
    const auto width = measure(text.left(safeCut(text, length)) + dots);
    if (!width) failed = true;
    return width && *width <= maxWidth;
  };
  const qsizetype size = text.size();
  qsizetype low = 0;
  qsizetype high = size;
  if (size > 1 && *whole > 0) {
    const auto guess =
        std::clamp<qsizetype>(qsizetype((maxWidth - *dotsWidth) / *whole * double(size)), 0, size - 1);
    if (fits(guess)) {
      if (!fits(guess + 1)) {
        if (failed) return std::nullopt;
        return text.left(safeCut(text, guess)) + dots;
      }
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
  if (failed) return std::nullopt;
  return text.left(safeCut(text, low)) + dots;
}

}  // namespace

QString elideWithDots(const QString& text, const QFontMetricsF& metrics, double maxWidth) {
  return *gridElideMeasured(text, maxWidth,
                            [&](const QString& part) { return std::optional(metrics.horizontalAdvance(part)); });
}

std::optional<QString> elideWithDots(const QString& text, studio::PlainTextGlyphs& glyphs, double maxWidth) {
  return gridElideMeasured(text, maxWidth, [&](const QString& part) { return glyphs.width(part); });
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

void PreparedLine::draw(QPainter& painter, const QPointF& topLeft, double ascent, const QFont& font) {
  if (!shaped && painter.deviceTransform().type() > QTransform::TxTranslate) {
    QStaticText& made = shaped.emplace();
    made.setTextFormat(Qt::PlainText);
    made.setText(text);
    made.prepare(QTransform(), font);
  }
  if (shaped) {
    painter.drawStaticText(topLeft, *shaped);
  } else if (!plain.glyphIndexes().isEmpty()) {
    painter.drawGlyphRun(QPointF(topLeft.x(), topLeft.y() + ascent), plain);
  }
}

ShapedLineCache::ShapedLineCache(QFont font, std::size_t capacity, bool plainGlyphs)
    : font_(std::move(font)), metrics_(font_), lines_(capacity) {
  if (plainGlyphs) {
    plain_ = std::make_unique<studio::PlainTextGlyphs>(font_);
    if (!plain_->usable()) plain_.reset();
  }
}

PreparedLine ShapedLineCache::prepare(const QString& text, double* width) {
  PreparedLine out;
  out.text = text;
  // A static text's width leaves out trailing blanks; texts that end in one
  // are shaped so that both paths cut at the same widths.
  if (plain_ && !(!text.isEmpty() && text.back().isSpace())) {
    if (auto line = plain_->line(text)) {
      out.plain = plain_->glyphRun(*line);
      if (width) *width = line->width;
      ++plainLines_;
      return out;
    }
  }
  QStaticText& shaped = out.shaped.emplace();
  shaped.setTextFormat(Qt::PlainText);
  shaped.setText(text);
  shaped.prepare(QTransform(), font_);
  if (width) *width = shaped.size().width();
  return out;
}

PreparedLine ShapedLineCache::line(const QString& text, double width) {
  ShapedLine& line = lines_.get(text, [&] {
    ShapedLine made;
    made.whole = prepare(text, &made.wholeWidth);
    return made;
  });
  if (line.wholeWidth <= width) return line.whole;
  if (line.cutWidth != width) {
    line.cutWidth = width;
    std::optional<QString> cut;
    if (plain_ && line.whole.isPlain()) cut = elideWithDots(text, *plain_, width);
    line.cut = prepare(cut ? *cut : elideWithDots(text, metrics_, width), nullptr);
  }
  return line.cut;
}

}  // namespace tandrel::data_grid
