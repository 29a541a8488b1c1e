#pragma once

// Text measurement and eliding as the grid does them. The grid ends a cut
// text with three dots ("..."), not the single ellipsis character the
// toolkit's own eliding uses.

#include <QFont>
#include <QFontMetricsF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tandrel::data_grid {

inline constexpr const char* kGridEllipsis = "...";

// `text` when it fits `maxWidth` on one line, else its longest leading part
// that fits together with "..." (as much of "..." as fits when nothing does).
[[nodiscard]] QString elideWithDots(const QString& text, const QFontMetricsF& metrics,
                                    double maxWidth);

// The size of `text` laid out on one line, unlimited in width.
[[nodiscard]] QSizeF measureSingleLine(const QString& text, const QFont& font);

struct ParagraphLayout final {
  QSizeF size;  // the laid-out lines' width and total height
  int lineCount = 0;
  bool elided = false;  // the last line kept ends in "..."
};

// `text` wrapped at `width` (at word boundaries where it can). With
// `maxLines`, only that many lines are kept and the last of them ends in
// "..." when text was left out.
[[nodiscard]] ParagraphLayout layoutParagraph(const QString& text, const QFont& font, double width,
                                              std::optional<int> maxLines = std::nullopt);

}  // namespace tandrel::data_grid
