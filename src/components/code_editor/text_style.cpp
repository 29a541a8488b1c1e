/*
 * Combines optional style parts and translates them for Qt, either as a whole font or as a format
 * holding just the parts that are set. A span's runs pass through `charFormat` on their way to a
 * text layout. `height` goes into neither result, so whoever lays out the lines has to apply it.
 */
#include "components/code_editor/text_style.h"

#include <QGuiApplication>

namespace tandrel::studio {
namespace {

template <class T>
void take(std::optional<T>& into, const std::optional<T>& from) {
  if (from) into = from;
}

}  // namespace

// `inherit` stays that of this style, whatever `over` says, because it has no unset state to tell
// a choice from the default.
TextStyle TextStyle::mergedWith(const TextStyle& over) const {
  TextStyle out = *this;
  take(out.fontFamily, over.fontFamily);
  take(out.fontSize, over.fontSize);
  take(out.fontWeight, over.fontWeight);
  take(out.italic, over.italic);
  take(out.color, over.color);
  take(out.background, over.background);
  take(out.height, over.height);
  take(out.underline, over.underline);
  take(out.strikeOut, over.strikeOut);
  take(out.decorationColor, over.decorationColor);
  return out;
}

QFont TextStyle::font(const QFont& surrounding) const {
  QFont font = inherit ? surrounding : QGuiApplication::font();
  if (fontFamily) font.setFamilies({*fontFamily});
  // Rounds to whole pixels but never below 1, since Qt rejects a pixel size of zero or less: 12.4
  // gives 12 and 0.3 gives 1.
  if (fontSize) font.setPixelSize(qMax(1, qRound(*fontSize)));
  if (fontWeight) font.setWeight(QFont::Weight(*fontWeight));
  if (italic) font.setItalic(*italic);
  if (underline) font.setUnderline(*underline);
  if (strikeOut) font.setStrikeOut(*strikeOut);
  return font;
}

QTextCharFormat TextStyle::charFormat() const {
  QTextCharFormat format;
  if (fontFamily) format.setFontFamilies(QStringList{*fontFamily});
  if (fontSize) format.setProperty(QTextFormat::FontPixelSize, qMax(1, qRound(*fontSize)));
  if (fontWeight) format.setFontWeight(*fontWeight);
  if (italic) format.setFontItalic(*italic);
  if (underline) format.setFontUnderline(*underline);
  if (strikeOut) format.setFontStrikeOut(*strikeOut);
  if (color) format.setForeground(*color);
  if (background) format.setBackground(*background);
  if (decorationColor) format.setUnderlineColor(*decorationColor);
  return format;
}

QList<QTextLayout::FormatRange> TextSpan::formatRanges() const {
  QList<QTextLayout::FormatRange> ranges;
  ranges.reserve(qsizetype(runs.size()));
  for (const auto& run : runs) {
    if (run.length <= 0) continue;
    ranges.append({run.start, run.length, run.style.charFormat()});
  }
  return ranges;
}

}  // namespace tandrel::studio
