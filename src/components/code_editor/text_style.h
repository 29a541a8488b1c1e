#pragma once

// A text style as views describe text: each part optional, so that a style
// can be laid over another (`mergedWith`); `inherit` says whether the
// surrounding text's font is its starting point (else the application's
// default font). `height` is the line height as a multiple of the size.
// Spans of styled runs over a base style are what highlighters produce and
// text views draw.

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include <optional>
#include <vector>

namespace tandrel::studio {

struct TextStyle {
  bool inherit = true;
  std::optional<QString> fontFamily;
  std::optional<double> fontSize;  // logical pixels
  std::optional<int> fontWeight;   // 100 … 900 (QFont::Weight values)
  std::optional<bool> italic;
  std::optional<QColor> color;
  std::optional<QColor> background;
  std::optional<double> height;
  std::optional<bool> underline;
  std::optional<bool> strikeOut;
  std::optional<QColor> decorationColor;

  // This style with every part that `over` sets replaced by it.
  [[nodiscard]] TextStyle mergedWith(const TextStyle& over) const;
  // The font: `surrounding` (inherit) or the application's font, with this
  // style's family, size, weight and slant.
  [[nodiscard]] QFont font(const QFont& surrounding) const;
  // The character format of the parts this style sets (laid over a text
  // layout's own font).
  [[nodiscard]] QTextCharFormat charFormat() const;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct StyledRun {
  int start = 0;   // in UTF-16 code units
  int length = 0;
  TextStyle style;  // laid over the span's base style
  friend bool operator==(const StyledRun&, const StyledRun&) = default;
};

// Text in a base style with runs styled on top; runs do not overlap and are
// in order.
struct TextSpan {
  QString text;
  TextStyle base;
  std::vector<StyledRun> runs;

  // Format ranges for a text layout of `text` (only the runs; the layout's
  // own font is the base style's).
  [[nodiscard]] QList<QTextLayout::FormatRange> formatRanges() const;
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

}  // namespace tandrel::studio
