/*
 * Builds the set of text styles, colours and sizes that markdown is drawn with. The builder at the
 * end first settles three inputs: whether the window calls for mobile typography, the base font
 * size and the text colour. It then derives the code, paragraph and heading styles from them along
 * a chat-bubble or a document branch, and finishes with the settings both branches share. Nothing
 * is stored between calls, so a later change of window size, font or palette shows only in a newly
 * built configuration.
 */
#include "components/file_preview/markdown_config.h"

#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QFontInfo>
#include <QWidget>

#include <algorithm>

namespace tandrel::studio {
namespace {

TextStyle textStyle(bool inherit, const QColor& color, double size, std::optional<int> weight = {},
                    std::optional<double> height = {}) {
  TextStyle style;
  style.inherit = inherit;
  style.color = color;
  style.fontSize = size;
  style.fontWeight = weight;
  style.height = height;
  return style;
}

}  // namespace

bool usesMobileTypography(const QSize& windowSize) {
  const int width = windowSize.width();
  const int height = windowSize.height();
  if (width < 600) return true;
  // Width is at least 600 here, so this catches wide but low windows: 900 x 500 is mobile, while
  // the portrait 700 x 900 is not.
  return width > height && std::min(width, height) < 600;
}

bool chatBubbleMarkdownUsesMobileTypography(const QWidget* context) {
  if (!context) return false;
  const QWidget* window = context->window();
  return usesMobileTypography(window ? window->size() : context->size());
}

double chatBubbleMarkdownBaseFontSize(const QWidget* context, bool chatBubble) {
  // Tested before the surrounding font, which therefore has no say in a mobile bubble. A null
  // context fails the test and ends at 14.
  if (chatBubble && chatBubbleMarkdownUsesMobileTypography(context)) return 16;
  if (!context) return 14;
  // QFontInfo resolves a pixel size even for a font set in points, where QFont::pixelSize() would
  // return -1.
  const int pixels = QFontInfo(context->font()).pixelSize();
  return pixels > 0 ? pixels : 14;
}

QColor chatBubbleMarkdownColor(const QWidget* context) {
  if (context) {
    const QColor text = context->palette().color(QPalette::WindowText);
    if (text.isValid()) return text;
  }
  return color(colors::kForeground);
}

TextStyle threadTypographyCodeTextStyle(const QWidget*, std::optional<QColor> color, std::optional<double> fontSize,
                                        std::optional<double> height, bool inherit,
                                        std::optional<TextStyle> textStyle) {
  // Values of the passed style survive only where no argument replaces them; the inherit flag and
  // the font family are overwritten in every case.
  TextStyle style = textStyle.value_or(TextStyle{});
  style.inherit = inherit;
  style.fontFamily = QString::fromLatin1(kCodeFontFamily);
  if (color) style.color = color;
  if (fontSize) style.fontSize = fontSize;
  if (height) style.height = height;
  return style;
}

MarkdownConfig buildChatBubbleMarkdownConfig(const QWidget* context, std::optional<QColor> textColor,
                                             bool chatBubble) {
  MarkdownConfig config;
  const bool mobile = chatBubble && chatBubbleMarkdownUsesMobileTypography(context);
  const double a = chatBubbleMarkdownBaseFontSize(context, chatBubble);
  const QColor colour = textColor.value_or(chatBubbleMarkdownColor(context));
  config.baseFontSize = a;
  config.chatBubble = chatBubble;
  config.mobileTypography = mobile;
  config.textColor = colour;

  // Bubble code outside mobile is slightly smaller than the text, within 12 to 16: base 14 gives
  // 13.3, base 12 gives 11.4 and is raised to 12.
  const double codeSize = chatBubble && !mobile ? std::clamp(0.95 * a, 12.0, 16.0) : a;
  const auto clamped = [&](double factor, double low, double high) { return std::clamp(factor * a, low, high); };

  config.rule.height = 1;
  config.rule.color = colour;
  // Set on the rule's own copy, so the text colour keeps its alpha.
  config.rule.color.setAlpha(100);

  if (chatBubble) {
    config.inlineCode =
        threadTypographyCodeTextStyle(context, colour, codeSize, mobile ? std::optional<double>(1.4) : std::nullopt);
    config.codeBlock = threadTypographyCodeTextStyle(context, colour, codeSize, mobile ? 1.4 : 1.45, false);
    config.paragraph = textStyle(false, colour, a, std::nullopt, 1.45);
    // Base 16 gives 24.8; base 12 gives 18.6, raised to 20.
    config.headings[0].style = textStyle(false, colour, clamped(1.55, 20, 30), 700, 1.2);
    config.headings[1].style = textStyle(false, colour, clamped(1.35, 18, 26), 600, 1.25);
    config.headings[2].style = textStyle(false, colour, clamped(1.2, 16, 22), 600, 1.25);
    config.headings[3].style = textStyle(false, colour, clamped(1.1, 15, 20), 600, 1.25);
    config.headings[4].style = textStyle(false, colour, clamped(1.0, 14, 18), 600, 1.25);
    config.headings[5].style = textStyle(false, colour, clamped(0.95, 13, 16), 500, 1.25);
  } else {
    config.inlineCode = threadTypographyCodeTextStyle(context, colour, codeSize);
    config.codeBlock = threadTypographyCodeTextStyle(context, colour, codeSize, std::nullopt, false);
    config.paragraph = textStyle(false, colour, a);
    // Document headings scale without limits: base 14 gives 28 here.
    config.headings[0].style = textStyle(true, colour, 2 * a, 700);
    config.headings[1].style = textStyle(false, colour, 1.8 * a);
    config.headings[2].style = textStyle(false, colour, 1.6 * a);
    config.headings[3].style = textStyle(false, colour, 1.4 * a);
    config.headings[4].style = textStyle(false, colour, 1.2 * a);
    config.headings[5].style = textStyle(false, colour, a);
  }
  // Index 2 is heading level 3. The branches assign only styles, so this holds for both.
  config.headings[2].divider = true;

  // Copied once the paragraph is filled in, so links take its size and line height.
  config.link = config.paragraph;
  config.link.color = color(colors::kLink);
  config.link.underline = true;
  config.link.decorationColor = color(colors::kLink);

  config.blockquote.sideColor = QColor("#d4d4d8");
  config.blockquote.textColor = colour;
  return config;
}

}  // namespace tandrel::studio
