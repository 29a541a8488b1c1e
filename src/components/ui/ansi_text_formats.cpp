/*
 * Translates the styled runs of a converted text span into Qt format ranges, keeping each run's
 * start and length.
 */
#include "components/ui/ansi_text_formats.h"

#include <QBrush>
#include <QColor>

namespace tandrel::studio {

QTextCharFormat ansiCharFormat(const AnsiTextStyle& style) {
  QTextCharFormat format;
  // Only attributes the style sets are written; a property left out of the format lets the
  // layout's base font or colour show through.
  if (style.weight) format.setFontWeight(*style.weight);
  if (style.italic) format.setFontItalic(*style.italic);
  if (style.underline) format.setFontUnderline(*style.underline);
  if (style.foreground) format.setForeground(QColor::fromRgba(*style.foreground));
  if (style.background) format.setBackground(QColor::fromRgba(*style.background));
  return format;
}

QList<QTextLayout::FormatRange> ansiFormatRanges(const AnsiTextSpan& span) {
  QList<QTextLayout::FormatRange> ranges;
  for (const auto& run : span.runs) {
    if (run.style.isEmpty()) continue;
    ranges.append({run.start, run.length, ansiCharFormat(run.style)});
  }
  return ranges;
}

}  // namespace tandrel::studio
