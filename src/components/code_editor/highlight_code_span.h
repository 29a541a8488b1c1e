#pragma once

// Highlighted code as a text span: the language from a hint (a fence tag
// or file name, resolved as file names are), the colours of a highlight
// theme laid over a base style. Never fails: an unknown language, a
// highlighter failure or code longer than the highlighter is given yields
// the code plain in the base style.

#include "components/code_editor/code_highlight_theme.h"
#include "components/code_editor/code_highlighter.h"
#include "components/code_editor/text_style.h"

#include <QString>

#include <string_view>

namespace tandrel::studio {

// Longer code is shown plain: the highlighter needs a few milliseconds per
// thousand characters.
inline constexpr qsizetype kMaxHighlightedCodeLength = 20000;

// `theme` none: Monokai Sublime. JSON is highlighted by the C++ rules
// (json_highlight.h) when it is valid JSON.
[[nodiscard]] TextSpan highlightCodeSpan(const QString& code, std::string_view languageHint, const TextStyle& baseStyle,
                                         std::string_view fallbackLanguageId = "plaintext",
                                         const HighlightStyleMap* theme = nullptr);

// The same; the name the chat's feed knows it by.
[[nodiscard]] inline TextSpan highlightCodeSpanWithReHighlight(const QString& code, std::string_view languageHint,
                                                               const TextStyle& baseStyle,
                                                               std::string_view fallbackLanguageId = "plaintext",
                                                               const HighlightStyleMap* theme = nullptr) {
  return highlightCodeSpan(code, languageHint, baseStyle, fallbackLanguageId, theme);
}

// Highlighter output as a span: each run in the theme's style for its scopes.
[[nodiscard]] TextSpan spanOfHighlightedCode(const QString& code, const HighlightedCode& highlighted,
                                             const TextStyle& baseStyle, const HighlightStyleMap& theme);

}  // namespace tandrel::studio
