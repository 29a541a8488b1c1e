#pragma once

// The look of rendered markdown: one configuration with two typographies,
// the document typography and the denser chat-bubble typography (larger on
// narrow windows). Sizes are logical pixels; a text style's `height` left
// unset leaves the line height to the font.

#include "components/code_editor/text_style.h"

#include <QColor>
#include <QMargins>

#include <array>
#include <optional>

class QWidget;

namespace tandrel::studio {

struct MarkdownHeadingSetting {
  TextStyle style;
  // A line under the heading (only level 3 keeps the renderer's one).
  bool divider = false;
};

// The thirteen settings, in their order: rule, headings 1 to 6, code block,
// paragraph, inline code, blockquote, link, list.
struct MarkdownConfig {
  struct Rule {
    double height = 1;
    QColor color;
  } rule;
  std::array<MarkdownHeadingSetting, 6> headings;
  // The code-block builder's text style; the builder draws the block itself.
  TextStyle codeBlock;
  TextStyle paragraph;
  TextStyle inlineCode;
  struct Blockquote {
    double sideWidth = 4;
    QColor sideColor;
    QColor textColor;
    QMargins padding{16, 2, 0, 2};
    double marginAbove = 8;
    double marginBelow = 8;
  } blockquote;
  TextStyle link;
  struct List {
    double indent = 32;
    double spacing = 4;
    // Ordered items' numbers, right-aligned, this far from the text.
    double markerGap = 5;
  } list;

  // What the settings were built from.
  double baseFontSize = 14;
  bool chatBubble = false;
  bool mobileTypography = false;
  QColor textColor;
};

// The margin above and below every top-level block.
inline constexpr double kMarkdownBlockMargin = 8;

[[nodiscard]] MarkdownConfig buildChatBubbleMarkdownConfig(const QWidget* context, std::optional<QColor> textColor,
                                                           bool chatBubble);
// 16 for chat bubbles on narrow windows, else the surrounding text size (14
// without one).
[[nodiscard]] double chatBubbleMarkdownBaseFontSize(const QWidget* context, bool chatBubble);
// The paragraph text colour: the surrounding text colour, else the kit's foreground.
[[nodiscard]] QColor chatBubbleMarkdownColor(const QWidget* context);
// A window under 600 wide, or a landscape one whose shorter side is under 600.
[[nodiscard]] bool chatBubbleMarkdownUsesMobileTypography(const QWidget* context);
[[nodiscard]] bool usesMobileTypography(const QSize& windowSize);
// The monospace code style (Source Code Pro), over `textStyle` when given.
[[nodiscard]] TextStyle threadTypographyCodeTextStyle(const QWidget* context, std::optional<QColor> color = {},
                                                      std::optional<double> fontSize = {},
                                                      std::optional<double> height = {}, bool inherit = true,
                                                      std::optional<TextStyle> textStyle = {});

}  // namespace tandrel::studio
