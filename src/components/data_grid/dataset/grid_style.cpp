/*
 * Builds the two halves of the grid's look from the kit's theme colours: sharedCellLook for
 * drawing cell contents, buildVuduriStyle for lines, headers, body and selections. Both take their
 * side padding from kCellPadding, and the style is laid as a set of changes over the default one.
 */
#include "components/data_grid/dataset/grid_style.h"

#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QApplication>

namespace tandrel::data_grid {

namespace {

QColor withOpacity(QColor color, double opacity) {
  // Replaces the colour's alpha instead of multiplying it; the colour is passed by value, so the
  // caller's stays as it was.
  color.setAlphaF(float(opacity));
  return color;
}

// The kit's table cells: 8 on either side, none above and below.
constexpr QMarginsF kCellPadding{8, 0, 8, 0};

}  // namespace

SharedCellLook sharedCellLook() {
  SharedCellLook look;
  look.font = studio::codeFont(12);
  look.padding = kCellPadding;
  look.foreground = studio::color(studio::colors::kForeground);
  look.muted = studio::color(studio::colors::kMuted);
  // At 0.35 the surface is translucent, so what lies beneath an image's surface shows through.
  look.imageSurface = withOpacity(studio::color(studio::colors::kMutedSurface), 0.35);
  return look;
}

VuduriStyle buildVuduriStyle(bool outerBorder, std::optional<double> maxColumnWidth,
                             std::optional<double> maxRowHeight) {
  const QColor border = studio::color(studio::colors::kBorder);
  const QColor foreground = studio::color(studio::colors::kForeground);
  QFont headerFont = QApplication::font();
  // Sized in pixels, not points, so the header text doesn't scale with the screen's font DPI.
  headerFont.setPixelSize(12);
  headerFont.setWeight(QFont::Medium);
  VuduriStyle::Changes changes;
  changes.lineColor = border;
  changes.headerSeparatorColor = border;
  changes.headerTextStyle = headerFont;
  // The sides reuse the cells' 8, so header text and values are inset alike; the 8 above and below
  // is the header's own, as cells have none.
  changes.columnHeaderPadding = QMarginsF(kCellPadding.left(), 8, kCellPadding.right(), 8);
  changes.normalHeaderPalette =
      VuduriHeaderPalette{studio::color(studio::colors::kBackground), studio::color(studio::colors::kMuted)};
  // The primary colour of this theme is its near-white foreground.
  changes.selectedHeaderPalette = VuduriHeaderPalette{withOpacity(foreground, 0.18), foreground};
  changes.highlightedHeaderPalette =
      VuduriHeaderPalette{withOpacity(studio::color(studio::colors::kAccent), 0.12), foreground};
  changes.bodyBackgroundColor = studio::color(studio::colors::kCard);
  changes.selectionStyle = SelectionStyle::semiTransparent(foreground);
  // Both limits are handed on as given, including when they are absent.
  changes.maxColumnWidth = maxColumnWidth;
  changes.maxRowHeight = maxRowHeight;
  changes.outerBorder = outerBorder;
  return defaultVuduriStyle().copyWith(changes);
}

}  // namespace tandrel::data_grid
