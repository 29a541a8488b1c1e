/*
 * Builds the built-in look and derives changed copies from it. A copy starts from the current
 * style and takes over the changes that are present; then a few fields are set to fixed values
 * whatever the source style held.
 */
#include "components/data_grid/widgets/vuduri_style.h"

namespace tandrel::data_grid {

namespace {

// Keeps the alpha byte, which constructing a QColor directly from a QRgb would drop; the editor
// shadow's 0x33 depends on it.
QColor argb(QRgb value) { return QColor::fromRgba(value); }

QFont headerFont() {
  QFont font;
  font.setPixelSize(12);
  return font;
}

QMarginsF allSides(double value) { return {value, value, value, value}; }

}  // namespace

SelectionStyle SelectionStyle::semiTransparent(const QColor& color) {
  QColor fill = color;
  // Replaces the colour's own alpha instead of scaling it, while the border keeps the colour as
  // given.
  fill.setAlphaF(0.2f);
  return {fill, {color, 2.0}};
}

VuduriStyle VuduriStyle::copyWith(const Changes& changes) const {
  VuduriStyle out = *this;
  if (changes.normalHeaderPalette) out.normalHeaderPalette = *changes.normalHeaderPalette;
  if (changes.selectedHeaderPalette) out.selectedHeaderPalette = *changes.selectedHeaderPalette;
  if (changes.highlightedHeaderPalette) {
    out.highlightedHeaderPalette = *changes.highlightedHeaderPalette;
  }
  if (changes.headerSeparatorColor) out.headerSeparatorColor = *changes.headerSeparatorColor;
  if (changes.headerTextStyle) out.headerTextStyle = *changes.headerTextStyle;
  if (changes.columnHeaderPadding) out.columnHeaderPadding = *changes.columnHeaderPadding;
  // The outer optional says whether to change the limit, the inner one is the new limit: a present
  // outer value holding nullopt removes the limit, an absent one keeps it.
  if (changes.maxColumnWidth) out.maxColumnWidth = *changes.maxColumnWidth;
  if (changes.maxRowHeight) out.maxRowHeight = *changes.maxRowHeight;
  if (changes.outerBorder) out.outerBorder = *changes.outerBorder;
  if (changes.lineColor) out.lineColor = *changes.lineColor;
  if (changes.bodyBackgroundColor) out.bodyBackgroundColor = *changes.bodyBackgroundColor;
  if (changes.selectionStyle) out.selectionStyle = *changes.selectionStyle;
  // Applied even when no change is given, so copyWith({}) on the default style is not equal to it:
  // its duration goes from 50 ms to 0.
  const VuduriStyle fixed = defaultVuduriStyle();
  out.rowHeaderPadding = fixed.rowHeaderPadding;
  out.lineWidth = fixed.lineWidth;
  out.editorShadow = fixed.editorShadow;
  out.selectionAnimationDuration = async::Duration(0);
  return out;
}

VuduriStyle defaultVuduriStyle() {
  VuduriStyle style;
  // Palettes list the background first, then the foreground.
  style.normalHeaderPalette = {argb(0xFFF7F7F7), argb(0xFF6F6F6F)};
  style.selectedHeaderPalette = {argb(0xFFFFC800), argb(0xFF000000)};
  style.highlightedHeaderPalette = {argb(0xFFE1E1E1), argb(0xFF000000)};
  style.headerSeparatorColor = argb(0xFFE1E1E1);
  style.headerTextStyle = headerFont();
  style.columnHeaderPadding = allSides(8);
  style.rowHeaderPadding = allSides(8);
  style.outerBorder = false;
  style.lineColor = argb(0xFFE1E1E1);
  style.lineWidth = 1;
  style.bodyBackgroundColor = argb(0xFFFFFFFF);
  style.selectionStyle = SelectionStyle::semiTransparent(argb(0xFFFFD740));
  style.selectionAnimationDuration = std::chrono::milliseconds(50);
  style.editorShadow = {BoxShadow{argb(0x33000000), {2, 2}, 10, 0}};
  return style;
}

}  // namespace tandrel::data_grid
