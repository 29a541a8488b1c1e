/*
 * Measures and paints the rows of a log list. The model's index carries just a record id under
 * Qt::UserRole, and both sizeHint and paint look the line up in records_ by that id. The height is
 * worked out by counting characters, while paint really wraps the text, so the two must agree on
 * font, width, cut and padding or rows would be clipped or leave gaps.
 */
#include "devtools/views/log_line_delegate.h"

#include "components/ui/ansi_text_formats.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "devtools/ansi.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tandrel::devtools {
namespace {

// Space above and below the text, so a row is twice this taller than its lines.
constexpr int kLogRowPadding = 2;

QString shownText(const QString& text) {
  return text.size() > LogLineDelegate::kMaxShownCharacters ? text.left(LogLineDelegate::kMaxShownCharacters) + u'…'
                                                            : text;
}

}  // namespace

LogLineDelegate::LogLineDelegate(const LiveLogRecords& records, QObject* parent)
    : QStyledItemDelegate(parent), records_(records), font_(QString::fromLatin1(studio::kCodeFontFamily)) {
  font_.setStyleHint(QFont::Monospace);
  font_.setPixelSize(12);
  const QFontMetricsF metrics(font_);
  lineHeight_ = int(std::ceil(font_.pixelSize() * 1.5));
  // Kept at 1 or more because rowHeight divides by it.
  charWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
}

QColor LogLineDelegate::bodyColor(Severity severity) {
  // A severity without a filter level falls back to "all", which lands in the default colour.
  switch (logLevelFilterForSeverity(severity).value_or(LogLevelFilter::all)) {
    case LogLevelFilter::warn: return QColor(0xFF, 0x98, 0x00);
    case LogLevelFilter::error: return QColor(studio::colors::kDestructive);
    default: return studio::color(studio::colors::kForeground);
  }
}

QRect LogLineDelegate::iconRect(const QRect& row) const {
  // Centred on the first text line, not on the row: with a line height of 18 the glyph starts 2 +
  // (18 - 16) / 2 = 3 px below the row's top.
  return QRect(row.left(), row.top() + kLogRowPadding + (lineHeight_ - kIconWidth) / 2, kIconWidth, kIconWidth);
}

// Example: a width of 822 leaves 800 px beside the glyph and gap, which is 100 columns at 8 px
// each. A line of 250 characters then takes 3 lines, and the row is 3 * 18 + 2 * 2 = 58 px high.
int LogLineDelegate::rowHeight(const LogLine& line, int width) const {
  const int columns = std::max(1, int((width - kIconWidth - kGap) / charWidth_));
  const QString& text = line.plain;
  // The one extra character stands for the ellipsis that shownText appends to a cut body.
  const qsizetype shown = std::min<qsizetype>(text.size(), kMaxShownCharacters + 1);
  int lines = 0;
  qsizetype start = 0;
  // With <= an empty text still counts as one line, and "a\n" counts as two, the second of them
  // empty.
  while (start <= shown) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0 || end > shown) end = shown;
    lines += std::max<int>(1, int((end - start + columns - 1) / columns));
    start = end + 1;
  }
  return lines * lineHeight_ + 2 * kLogRowPadding;
}

QSize LogLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* line = records_.line(index.data(Qt::UserRole).toULongLong());
  // The option may carry no width yet, so a fixed one stands in.
  const int width = option.rect.width() > 0 ? option.rect.width() : 400;
  return QSize(width, line ? rowHeight(*line, width) : lineHeight_);
}

void LogLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* line = records_.line(index.data(Qt::UserRole).toULongLong());
  if (!line) return;
  painter->save();
  if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, studio::color(studio::colors::kSelection));
  studio::paintGlyph(*painter, iconRect(option.rect), studio::icons::kInfo, 12,
                     studio::color(studio::colors::kMuted));

  const QColor color = bodyColor(line->record.severity);
  QList<QTextLayout::FormatRange> ranges;
  QString text;
  if (records_.needle().isEmpty()) {
    const AnsiTextSpan span = ansiToTextSpan(line->body);
    text = shownText(span.text);
    for (const auto& run : span.runs) {
      // Runs are measured on the uncut text: those past the cut are dropped, and the one across it
      // is shortened.
      if (run.style.isEmpty() || run.start >= text.size()) continue;
      ranges.append({run.start, std::min<int>(run.length, int(text.size()) - run.start), studio::ansiCharFormat(run.style)});
    }
  } else {
    text = shownText(line->plain);
    QTextCharFormat match;
    match.setBackground(QColor::fromRgba(0xFF8A6A00));
    match.setForeground(Qt::white);
    match.setFontWeight(700);
    match.setFontUnderline(true);
    for (const auto& found : searchMatches(line->lowered, records_.needle())) {
      // Stopping here relies on the matches coming in ascending order.
      if (found.start >= text.size()) break;
      ranges.append({found.start, std::min<int>(found.length, int(text.size()) - found.start), match});
    }
  }
  // A text layout breaks lines at line separators only; same length, so the
  // ranges stay where they are.
  text.replace(u'\n', QChar::LineSeparator);
  QTextLayout layout(text, font_);
  QTextOption textOption;
  textOption.setWrapMode(QTextOption::WrapAnywhere);
  layout.setTextOption(textOption);
  layout.setFormats(ranges);
  const qreal left = option.rect.left() + kIconWidth + kGap;
  // QRect::right() is the last pixel inside the rectangle, hence the + 1.
  const qreal width = option.rect.right() + 1 - left;
  layout.beginLayout();
  qreal y = 0;
  const qreal leading = (lineHeight_ - QFontMetricsF(font_).height()) / 2;
  for (QTextLine textLine = layout.createLine(); textLine.isValid(); textLine = layout.createLine()) {
    textLine.setLineWidth(width);
    textLine.setPosition(QPointF(0, y + leading));
    y += lineHeight_;
    // Lines well below the row would be clipped anyway, so layout stops after one spare line.
    if (y > option.rect.height() + lineHeight_) break;
  }
  layout.endLayout();
  painter->setPen(color);
  painter->setClipRect(option.rect);
  layout.draw(painter, QPointF(left, option.rect.top() + kLogRowPadding));
  painter->restore();
}

}  // namespace tandrel::devtools
