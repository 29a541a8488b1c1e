/*
 * Measures dataset cells and paints them as text or as an image. When a text cell is painted at a
 * new size, prepareText() takes from the cache, or makes, the shown string after collapsing,
 * wrapping and cutting, with its colours and either glyph runs or a text layout. Image cells skip
 * this and decode while painting, again only when their pixel box changes. The delegate hands its
 * look, text cache and glyph source to the layouts it creates, so the cache key holds only what
 * differs between cells of one delegate.
 */
#include "components/data_grid/dataset/shared_cell_layout.h"

#include "components/data_grid/dataset/cell_syntax.h"
#include "components/data_grid/dataset/image_decode.h"
#include "components/data_grid/dataset/shared_controller.h"
#include "components/data_grid/dataset/value_format.h"
#include "components/data_grid/widgets/grid_auto_size.h"
#include "components/data_grid/widgets/grid_text.h"

#include <QBrush>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>
#include <QTextOption>

#include <bit>
#include <cmath>

namespace tandrel::data_grid {

namespace {

// Keeps rounding in the summed line heights from dropping a line that just fits.
constexpr double kFitSlack = 0.001;

double horizontalTotal(const QMarginsF& m) { return m.left() + m.right(); }
double verticalTotal(const QMarginsF& m) { return m.top() + m.bottom(); }

// Line breaks break lines when wrapping and are blanks on one line; every
// character keeps its place, so format ranges stay where they were.
QString displayText(QString text, bool wrap) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // Example: "a\r\nb" keeps its four characters: a, a zero-width space, a line separator (a
    // blank without wrapping), b.
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
      text[i] = QChar(0x200b);  // the break is the line feed's
    } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
      text[i] = wrap ? QChar(QChar::LineSeparator) : QChar(u' ');
    } else if (c == QLatin1Char('\t')) {
      text[i] = QLatin1Char(' ');
    }
  }
  return text;
}

struct LaidOutLines {
  int count = 0;
  std::vector<double> heights;
  std::vector<qsizetype> starts;
  double height = 0;
};

// Only measures: the lines get no position and the layout is thrown away. The starts are character
// indexes into `text`, from which makePreparedText() finds where the last kept line begins.
LaidOutLines layOut(const QString& text, const QFont& font, double width, bool wrap) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.setCacheEnabled(false);
  LaidOutLines out;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(0.0, width));
    ++out.count;
    out.heights.push_back(line.height());
    out.starts.push_back(line.textStart());
    out.height += line.height();
  }
  layout.endLayout();
  return out;
}

// Example: for a length of 10, a range of 5 from 8 is cut to 2, and a range from 10 on is dropped.
QList<QTextLayout::FormatRange> clippedFormats(const QList<QTextLayout::FormatRange>& formats, qsizetype length) {
  QList<QTextLayout::FormatRange> out;
  for (auto range : formats) {
    if (range.start >= length) continue;
    range.length = int(std::min<qsizetype>(range.length, length - range.start));
    if (range.length > 0) out.push_back(range);
  }
  return out;
}

// `text` and the dots when they fit, else the longest part of it that fits
// with them.
QString withDots(const QString& text, const QFontMetricsF& metrics, double width) {
  const QString dotted = text + QLatin1String(kGridEllipsis);
  if (metrics.horizontalAdvance(dotted) <= width) return dotted;
  return elideWithDots(dotted, metrics, width);
}

QTextLayout::FormatRange colourRange(int start, int length, const QColor& colour) {
  QTextLayout::FormatRange range;
  range.start = start;
  range.length = length;
  range.format.setForeground(colour);
  return range;
}

// The text layout a cell's text is drawn with: its lines `width` wide,
// stacked from the top; their count and total height into `lines` and
// `height`.
std::shared_ptr<const QTextLayout> layOutCellText(const QString& text, const QList<QTextLayout::FormatRange>& formats,
                                                  const QFont& font, bool wrap, bool right, double width, int* lines,
                                                  double* height) {
  auto layout = std::make_shared<QTextLayout>(text, font);
  QTextOption option;
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  option.setAlignment(right ? Qt::AlignRight : Qt::AlignLeft);
  layout->setTextOption(option);
  layout->setFormats(formats);
  // This layout is kept and drawn repeatedly, unlike the one in layOut(), which is used once.
  layout->setCacheEnabled(true);
  layout->beginLayout();
  double y = 0;
  int count = 0;
  for (;;) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    ++count;
  }
  layout->endLayout();
  if (lines) *lines = count;
  if (height) *height = y;
  return layout;
}

// The one line of `prepared` as glyph runs, one per stretch between the
// edges of its format ranges, when it needs no shaping and its formats only
// colour it; its pen start (before the line's top) in `prepared.baseline`.
// A text layout shapes each such stretch by itself, so no kerning joins
// two of them. False leaves the text to a text layout.
bool preparePlainCellRuns(PreparedCellText& prepared, studio::PlainTextGlyphs& glyphs, double width, bool right) {
  const QString& text = prepared.shown;
  // A text layout aligns without trailing blanks: those texts are shaped.
  if (text.isEmpty() || text.back().isSpace()) return false;
  struct Stretch {
    qsizetype start;
    qsizetype end;
    std::optional<QColor> colour;
  };
  std::vector<Stretch> coloured;
  for (const auto& range : prepared.formats) {
    const auto& properties = range.format.properties();
    // A format with more than a foreground, such as a weight or an underline, needs a text layout.
    if (properties.size() != 1 || !range.format.hasProperty(QTextFormat::ForegroundBrush)) return false;
    const QBrush brush = range.format.foreground();
    if (brush.style() != Qt::SolidPattern) return false;
    const qsizetype start = std::clamp<qsizetype>(range.start, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(qsizetype(range.start) + range.length, start, text.size());
    if (end > start) coloured.push_back({start, end, brush.color()});
  }
  // The gaps below are found by walking forward, which needs the ranges in order of their start.
  std::sort(coloured.begin(), coloured.end(), [](const Stretch& a, const Stretch& b) { return a.start < b.start; });
  std::vector<Stretch> stretches;
  qsizetype at = 0;
  for (const Stretch& stretch : coloured) {
    if (stretch.start < at) return false;  // overlapping ranges merge their formats
    // Example: in a text of 10 characters with 2 to 5 coloured, the stretches are 0 to 2, 2 to 5
    // and 5 to 10.
    if (stretch.start > at) stretches.push_back({at, stretch.start, std::nullopt});
    stretches.push_back(stretch);
    at = stretch.end;
  }
  if (at < text.size()) stretches.push_back({at, text.size(), std::nullopt});
  std::vector<PlainCellRun> runs;
  double x = 0;
  for (const Stretch& stretch : stretches) {
    auto line = glyphs.line(QStringView(text).mid(stretch.start, stretch.end - stretch.start));
    // The runs are collected in a local vector, so a refusal at a late stretch leaves `prepared`
    // untouched for the text layout.
    if (!line) return false;
    // Each line's glyphs start at zero; shifting them by the widths before them lets all runs be
    // drawn from one pen start.
    for (QPointF& position : line->positions) position.rx() += x;
    x += line->width;
    runs.push_back({glyphs.glyphRun(*line), stretch.colour});
  }
  prepared.plain = std::move(runs);
  // Right alignment as a text line does it: the line's width in fixed
  // point, less the text's advance.
  prepared.baseline = QPointF(right ? std::trunc(width * 64) / 64 - x : 0, 0);
  return true;
}

}  // namespace

// Decides how many lines are kept and whether the last may need dots; no line count means that all
// are shown. Example: an inner height of 50 with lines of 18 keeps two, since 36 fits and 54 does
// not.
WrappedTextLayout resolveWrappedTextLayout(double width, double height, const QMarginsF& padding, bool wrap,
                                           const QFont& font, const QString& text) {
  if (!wrap) return {1, true};
  // A cell without a height limit keeps every line.
  if (!std::isfinite(height)) return {std::nullopt, false};
  const double innerWidth = std::max(0.0, width - horizontalTotal(padding));
  const double innerHeight = std::max(0.0, height - verticalTotal(padding));
  // The padding leaves no room, so there is nothing to wrap into and the text is treated as one
  // line.
  if (innerWidth <= 0 || innerHeight <= 0) return {1, true};
  const auto lines = layOut(text, font, innerWidth, true);
  if (lines.height <= innerHeight + kFitSlack) return {std::nullopt, false};
  int fit = 0;
  double sum = 0;
  for (double lineHeight : lines.heights) {
    if (sum + lineHeight > innerHeight + kFitSlack) break;
    sum += lineHeight;
    ++fit;
  }
  // One line is kept even if it is taller than the cell; painting clips it.
  return {std::max(1, fit), true};
}

// The token picks the text colour in makePreparedText() and is part of the cache key, so kinds
// that are to differ in colour must differ in token.
const char* cellValueToken(const ArrowValue& value) {
  using Kind = ArrowValue::Kind;
  switch (value.kind()) {
    case Kind::null: return "comment";
    case Kind::integer:
    case Kind::bigInteger:
    case Kind::floating: return "number";
    case Kind::boolean: return "literal";
    case Kind::text:
    case Kind::dateTime: return "string";
    default: return "meta";
  }
}

// `texts` and `plain` may be null: without the first each layout prepares its own text, without
// the second all text goes through a text layout.
SharedVuduriCellLayout::SharedVuduriCellLayout(std::shared_ptr<const SharedVuduriCellData> cell,
                                               std::shared_ptr<const SharedCellLook> look, bool wrap,
                                               std::shared_ptr<PreparedCellTextCache> texts,
                                               std::shared_ptr<studio::PlainTextGlyphs> plain)
    : cell_(std::move(cell)), look_(std::move(look)), wrap_(wrap), texts_(std::move(texts)), plain_(std::move(plain)) {}

SharedVuduriCellLayout::~SharedVuduriCellLayout() = default;

// Before the first preparation callers get a shared empty text instead of a null.
const PreparedCellText& SharedVuduriCellLayout::prepared() const {
  static const PreparedCellText none;
  return prepared_ ? *prepared_ : none;
}

void SharedVuduriCellLayout::prepareText(const QSizeF& size) {
  preparedSize_ = size;
  // It was built from the previous text and width, so it must not outlive them.
  scaledLayout_.reset();
  if (!texts_) {
    prepared_ = makePreparedText(size);
    return;
  }
  // Everything the text's preparation reads besides the delegate's look and
  // wrapping, which a delegate's cache shares.
  const QString& preview = cell_->preview();
  const char* token = cellValueToken(cell_->value());
  QString key;
  key.reserve(preview.size() + 48);
  key += QString::number(int(cell_->display()));
  key += QLatin1Char('|');
  key += QLatin1String(token);
  key += QLatin1Char('|');
  key += QString::number(int(cell_->contentAlignment()));
  key += QLatin1Char('|');
  // The size's exact bits: printing doubles in full is slow.
  key += QString::number(std::bit_cast<quint64>(size.width()), 16);
  key += QLatin1Char('x');
  key += QString::number(std::bit_cast<quint64>(size.height()), 16);
  key += QLatin1Char('|');
  // The preview comes last because it may itself contain a bar; the fields before it cannot, so
  // two different cells never share a key by accident.
  key += preview;
  prepared_ = texts_->get(key, [&] { return makePreparedText(size); });
}

// The order matters: collapsing decides the wrapping, both decide the text, the padding depends on
// these, and the cut depends on the padding. The result may be shared through the cache, so
// whatever this reads from the cell must also be in the key built by prepareText().
std::shared_ptr<const PreparedCellText> SharedVuduriCellLayout::makePreparedText(const QSizeF& size) const {
  auto out = std::make_shared<PreparedCellText>();
  const double w = size.width();
  const double h = size.height();
  const QString& preview = cell_->preview();
  const bool collapsed = isCollapsedCell(w, preview, look_->font, look_->padding);
  // A collapsed cell shows only dots and an endless width has nowhere to break, so neither wraps.
  const bool wrap = wrap_ && !collapsed && std::isfinite(w);
  QString text = displayText(collapsed ? QString::fromLatin1(kGridEllipsis) : preview, wrap);
  const QFont& font = look_->font;
  out->padding = resolveGridCellPaddingForTextLayout(look_->padding, wrap, font, text, w);
  const QMarginsF& padding = out->padding;
  const WrappedTextLayout cut = resolveWrappedTextLayout(w, h, padding, wrap, font, text);

  // Colours: JSON highlighted, other values in their token's colour; a
  // collapsed cell is not highlighted.
  QList<QTextLayout::FormatRange> formats;
  if (!collapsed && !text.isEmpty()) {
    if (cell_->display() == ColumnDisplay::json) {
      // Coloured before the cut, while the preview is still whole; the ranges are clipped
      // afterwards.
      formats = highlightCellJson(text).formats;
    } else if (auto colour = cellTokenColor(cellValueToken(cell_->value()))) {
      formats.push_back(colourRange(0, int(text.size()), *colour));
    }
  }

  const QRectF inner = QRectF(QPointF(0, 0), size).marginsRemoved(padding);
  const double innerWidth = std::max(0.0, inner.width());
  const QFontMetricsF metrics(font);
  if (cut.ellipsis && cut.maxLines) {
    const int keep = *cut.maxLines;
    // One line needs no layout to know where it starts.
    const auto lines = wrap ? layOut(text, font, innerWidth, true) : LaidOutLines{1, {}, {0}, 0};
    const bool more = wrap && lines.count > keep;
    // Example: with five lines starting at 0, 12, 25 and so on, and two kept, the last kept line
    // starts at 12, and everything from there on is the candidate for shortening.
    const qsizetype lastStart = more ? lines.starts[std::size_t(keep - 1)] : 0;
    QString rest = text.mid(lastStart);
    if (more) {
      // Without this, text from after a line break would be pulled up into the last kept line.
      if (const qsizetype breakAt = rest.indexOf(QChar::LineSeparator); breakAt >= 0) rest.truncate(breakAt);
    }
    // Lines were left out: the last one kept ends in dots whether or not
    // it fits by itself.
    std::optional<QString> plainCut;
    // Measured with the glyphs that will draw the line, so cut and drawing agree; the font metrics
    // step in when the glyph source gives no answer.
    if (!more && plain_) plainCut = elideWithDots(rest, *plain_, innerWidth);
    const QString last = more ? withDots(rest, metrics, innerWidth)
                              : (plainCut ? *plainCut : elideWithDots(rest, metrics, innerWidth));
    if (more || last != rest) {
      // Subtracting 3 leaves the dots out of the ranges. Example: a last line of 10 characters
      // from 12 ends the colours at 19. The lower bound covers a result shorter than three
      // characters.
      formats = clippedFormats(formats, lastStart + std::max<qsizetype>(0, last.size() - 3));
      text = text.left(lastStart) + last;
    }
  }
  // The dots take the cell's own colour.
  out->shown = text;
  out->formats = formats;
  const bool right = (cell_->contentAlignment() & Qt::AlignRight) != 0;
  // On success the runs replace the text layout, and `layout` stays null; paintText() tells the
  // two apart by this.
  if (!wrap && plain_ && preparePlainCellRuns(*out, *plain_, innerWidth, right)) {
    // A text line's height is its ascent and descent rounded up to a pixel.
    const double height = std::ceil(metrics.ascent() + metrics.descent());
    out->lineCount = 1;
    // Example: a height of 18 in an inner height of 30 starts 6 below the padding. Text taller
    // than that gets a negative offset and sticks out equally above and below.
    out->textRect = QRectF(inner.left(), inner.top() + (inner.height() - height) / 2, innerWidth, height);
    // The baseline holds only the shift for right alignment so far, so the place in the cell is
    // added to it, not assigned.
    out->baseline += out->textRect.topLeft() + QPointF(0, metrics.ascent());
    return out;
  }
  double y = 0;
  auto layout = layOutCellText(text, formats, font, wrap, right, innerWidth, &out->lineCount, &y);
  out->layout = std::move(layout);
  // Vertically centred inside the padding; clipped to the cell.
  out->textRect = QRectF(inner.left(), inner.top() + (inner.height() - y) / 2, innerWidth, y);
  return out;
}

void SharedVuduriCellLayout::paint(QPainter& painter, const QRectF& rect) { paintText(painter, rect, nullptr); }

void SharedVuduriCellLayout::paintWith(QPainter& painter, const QRectF& rect, GridGlyphPainter& glyphs) {
  paintText(painter, rect, &glyphs);
}

// Text takes one of three ways: glyph runs through the glyph painter, glyph runs through QPainter,
// or a text layout. The prepared positions are relative to the cell, so `rect` supplies the
// offset.
void SharedVuduriCellLayout::paintText(QPainter& painter, const QRectF& rect, GridGlyphPainter* glyphs) {
  if (cell_->display() == ColumnDisplay::image) {
    paintImage(painter, rect);
    return;
  }
  // Only the size counts: a cell that merely moves, as in scrolling, keeps its prepared text.
  if (rect.size() != preparedSize_) prepareText(rect.size());
  if (!prepared_ || (!prepared_->layout && prepared_->plain.empty()) || prepared_->shown.isEmpty()) return;
  // Used wherever no format gives a colour, the dots included.
  const QColor pen = cell_->value().isNull() ? look_->muted : look_->foreground;
  // Glyph runs drawn through the glyph painter are clipped to the cell by
  // it: no clip of the painter's own per cell.
  const bool stamped = glyphs && glyphs->stamps() && !prepared_->plain.empty();
  if (!stamped) {
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(pen);
  }
  if (!stamped && !prepared_->plain.empty() && painter.deviceTransform().type() > QTransform::TxTranslate) {
    // A scaling painter (a dense screen) draws the text layout it always
    // drew, whose glyphs it places at its own scale.
    if (!scaledLayout_) {
      // Built at most once per preparation. It never wraps, because glyph runs exist only for text
      // on one line.
      const bool right = (cell_->contentAlignment() & Qt::AlignRight) != 0;
      scaledLayout_ = layOutCellText(prepared_->shown, prepared_->formats, look_->font, false, right,
                                     prepared_->textRect.width(), nullptr, nullptr);
    }
    scaledLayout_->draw(&painter, rect.topLeft() + prepared_->textRect.topLeft());
  } else if (!prepared_->plain.empty()) {
    const QPointF baseline = rect.topLeft() + prepared_->baseline;
    for (const auto& run : prepared_->plain) {
      const QColor& colour = run.colour ? *run.colour : pen;
      // When stamping, the painter was neither saved nor given a pen above, so it may carry any
      // colour or style from before. The pen set here also stays for the next cell, which makes
      // the same check.
      if (painter.pen().color() != colour || painter.pen().style() != Qt::SolidLine) painter.setPen(colour);
      if (stamped) {
        glyphs->draw(baseline, run.glyphs, &rect);
      } else {
        painter.drawGlyphRun(baseline, run.glyphs);
      }
    }
  } else {
    prepared_->layout->draw(&painter, rect.topLeft() + prepared_->textRect.topLeft());
  }
  if (!stamped) painter.restore();
}

void SharedVuduriCellLayout::paintCentredText(QPainter& painter, const QRectF& rect, const QString& text) {
  painter.save();
  painter.setFont(look_->font);
  painter.setPen(look_->muted);
  const QFontMetricsF metrics(look_->font);
  painter.drawText(rect, Qt::AlignCenter, elideWithDots(text, metrics, std::max(0.0, rect.width())));
  painter.restore();
}

// The surface is filled before decoding, so it also lies behind transparent images and behind the
// failure message.
void SharedVuduriCellLayout::paintImage(QPainter& painter, const QRectF& rect) {
  const auto bytes = cell_->imageBytes();
  if (!bytes) {
    paintCentredText(painter, rect, QStringLiteral("No preview"));
    return;
  }
  const double pad = look_->imagePadding;
  const QRectF box = rect.adjusted(pad, pad, -pad, -pad);
  // A cell no larger than its image padding draws nothing.
  if (box.width() <= 0 || box.height() <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath clip;
  clip.addRoundedRect(box, look_->imageCornerRadius, look_->imageCornerRadius);
  painter.setClipPath(clip, Qt::IntersectClip);
  painter.fillRect(box, look_->imageSurface);
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Device pixels, rounded down: a box of 100.5 × 60 at ratio 2 asks for 201 × 120.
  const QSize wanted(int(std::floor(box.width() * ratio)), int(std::floor(box.height() * ratio)));
  // imageTried_ remembers failures too, so bytes that do not decode are not tried again at every
  // paint, only for another box.
  if (!imageTried_ || wanted != imageBox_) {
    imageTried_ = true;
    imageBox_ = wanted;
    image_ = decodeImageToFit(bytes->view(), wanted);
  }
  if (image_) {
    // Contained: as large as the box allows, small images too.
    const QSizeF shown = QSizeF(image_->size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, *image_);
    painter.restore();
    return;
  }
  // Restored first, so that the rounded clip does not cut the message.
  painter.restore();
  paintCentredText(painter, box, QStringLiteral("Preview unavailable"));
}

// `maxWidth` can only narrow the result. Example: a text of 284 with 16 of padding is 300 wide;
// limited to 200 it keeps one line's height without wrapping, and with wrapping takes the height
// of its lines at the remaining width.
QSizeF SharedVuduriCellLayout::measure(std::optional<double> maxWidth) const {
  if (cell_->display() == ColumnDisplay::image) {
    // Image cells have a fixed extent, so measuring never decodes.
    QSizeF size(kImageColumnExtent, kImageRowExtent);
    if (maxWidth) size.setWidth(std::min(size.width(), *maxWidth));
    return size;
  }
  const QString text = displayText(cell_->preview(), wrap_);
  const QFontMetricsF metrics(look_->font);
  const QMarginsF& padding = look_->padding;
  QSizeF size(metrics.horizontalAdvance(text) + horizontalTotal(padding), metrics.height() + verticalTotal(padding));
  if (maxWidth && size.width() > *maxWidth) {
    size.setWidth(*maxWidth);
    if (wrap_) {
      // The same resolving as in makePreparedText(), so that the measured height suits the padding
      // used in painting.
      const QMarginsF wrapped = resolveGridCellPaddingForTextLayout(padding, true, look_->font, text, *maxWidth);
      const auto lines = layOut(text, look_->font, *maxWidth - horizontalTotal(wrapped), true);
      size.setHeight(lines.height + verticalTotal(wrapped));
    }
  }
  return size;
}

SharedVuduriCellDelegate::SharedVuduriCellDelegate(SharedCellLook look, bool wrap, bool plainGlyphs)
    : look_(std::make_shared<const SharedCellLook>(std::move(look))), wrap_(wrap) {
  // Glyph runs are made only for unwrapped text, so a wrapping delegate does not create their
  // source. A font the source cannot use drops it again, and all text then goes through text
  // layouts.
  if (plainGlyphs && !wrap_) {
    plain_ = std::make_shared<studio::PlainTextGlyphs>(look_->font);
    if (!plain_->usable()) plain_.reset();
  }
}

std::unique_ptr<CellLayout> SharedVuduriCellDelegate::getCellLayout(const VuduriCellPtr& cell) const {
  auto shared = std::dynamic_pointer_cast<const SharedVuduriCellData>(cell);
  // A null or foreign cell is replaced by one with an empty text, because the layout reads its
  // cell without checking for null.
  if (!shared) shared = std::make_shared<const SharedVuduriCellData>(0, 0, std::string(), ColumnDisplay::text);
  return std::make_unique<SharedVuduriCellLayout>(std::move(shared), look_, wrap_, texts_, plain_);
}

// The editor lines up with the painted text; a null or foreign cell gets the alignment of plain
// text.
Qt::Alignment SharedVuduriCellDelegate::editorAlignment(const VuduriCellData* cell) const {
  if (const auto* shared = asSharedCell(cell)) return shared->contentAlignment();
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace tandrel::data_grid
