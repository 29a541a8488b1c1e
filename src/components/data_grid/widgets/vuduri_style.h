#pragma once

// The grid's look: header palettes, padding, lines, the body background, the
// selection style and the editor's shadow. Values compare by their fields.

#include "async/clock.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPointF>

#include <optional>
#include <vector>

namespace tandrel::data_grid {

struct VuduriHeaderPalette final {
  QColor background;
  QColor foreground;
  bool operator==(const VuduriHeaderPalette&) const = default;
};

// One side of a selection's outline; an absent colour is transparent.
struct SelectionBorderSide final {
  std::optional<QColor> color;
  double width = 0;

  // The colour as a painter uses it (transparent when absent).
  [[nodiscard]] QColor paintColor() const { return color.value_or(QColor(Qt::transparent)); }
  // Nothing to stroke: no width, no colour, or a fully transparent one.
  [[nodiscard]] bool isInvisible() const {
    return width <= 0 || !color || color->alpha() == 0;
  }
  bool operator==(const SelectionBorderSide&) const = default;
};

// The outline of one painted selection: which of its edges are drawn.
struct SelectionBorder final {
  SelectionBorderSide side;
  bool left = true;
  bool top = true;
  bool right = true;
  bool bottom = true;
  bool operator==(const SelectionBorder&) const = default;
};

struct SelectionStyle final {
  QColor backgroundColor;
  SelectionBorderSide borderSide;

  // A fill of `color` at 20 % opacity inside a 2-pixel frame of `color`.
  [[nodiscard]] static SelectionStyle semiTransparent(const QColor& color);
  bool operator==(const SelectionStyle&) const = default;
};

struct BoxShadow final {
  QColor color;
  QPointF offset;
  double blurRadius = 0;
  double spreadRadius = 0;
  bool operator==(const BoxShadow&) const = default;
};

struct VuduriStyle final {
  VuduriHeaderPalette normalHeaderPalette;  // also the strips' and the corner's fill
  VuduriHeaderPalette selectedHeaderPalette;
  VuduriHeaderPalette highlightedHeaderPalette;
  QColor headerSeparatorColor;
  // The font of header labels; their colour comes from the palette.
  QFont headerTextStyle;
  QMarginsF columnHeaderPadding;
  QMarginsF rowHeaderPadding;  // always 8 on every side
  // Limits of what header auto-fit computes; none means no limit.
  std::optional<double> maxColumnWidth;
  std::optional<double> maxRowHeight;
  bool outerBorder = false;  // the table's outer top and left lines
  QColor lineColor;
  double lineWidth = 1;  // always 1
  QColor bodyBackgroundColor;
  SelectionStyle selectionStyle;
  async::Duration selectionAnimationDuration{0};
  std::vector<BoxShadow> editorShadow;

  // What `copyWith` changes; absent fields keep this style's values.
  struct Changes final {
    std::optional<VuduriHeaderPalette> normalHeaderPalette;
    std::optional<VuduriHeaderPalette> selectedHeaderPalette;
    std::optional<VuduriHeaderPalette> highlightedHeaderPalette;
    std::optional<QColor> headerSeparatorColor;
    std::optional<QFont> headerTextStyle;
    std::optional<QMarginsF> columnHeaderPadding;
    std::optional<std::optional<double>> maxColumnWidth;
    std::optional<std::optional<double>> maxRowHeight;
    std::optional<bool> outerBorder;
    std::optional<QColor> lineColor;
    std::optional<QColor> bodyBackgroundColor;
    std::optional<SelectionStyle> selectionStyle;
  };
  // A copy with the changes. The row padding, line width and editor shadow
  // keep their fixed values, and the copy does not animate its primary
  // selection (duration zero), so every selection change shows at once.
  [[nodiscard]] VuduriStyle copyWith(const Changes& changes) const;

  // The line stands in for the row headers when they are hidden.
  [[nodiscard]] bool drawsOuterBorderLine() const {
    return outerBorder && lineColor.alpha() != 0;
  }

  bool operator==(const VuduriStyle&) const = default;
};

// The built-in look: light grey headers, amber selections animating for
// 50 ms, labels in the application font at 12 pixels.
[[nodiscard]] VuduriStyle defaultVuduriStyle();

}  // namespace tandrel::data_grid
