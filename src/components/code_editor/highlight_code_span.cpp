/*
 * Resolves a language, obtains runs of scoped text from one of two highlighters, and lays the
 * theme's styles over the base. JSON goes to the strict scanner first; text it rejects, such as a
 * half-typed object, falls through to the shared highlighter, and plain text is the last resort.
 */
#include "components/code_editor/highlight_code_span.h"

#include "components/code_editor/json_highlight.h"
#include "text/code_language.h"

namespace tandrel::studio {

TextSpan spanOfHighlightedCode(const QString& code, const HighlightedCode& highlighted, const TextStyle& baseStyle,
                               const HighlightStyleMap& theme) {
  TextSpan span{code, baseStyle, {}};
  int start = 0;
  for (const auto& run : highlighted.runs) {
    const TextStyle& style = theme.styleForScopes(highlighted.chains[std::size_t(run.chain)]);
    if (style != TextStyle{}) span.runs.push_back({start, run.length, style});
    // Runs carry only lengths, so the offset advances even past a run left unstyled: lengths 3, 2
    // and 4 start at 0, 3 and 5.
    start += run.length;
  }
  return span;
}

TextSpan highlightCodeSpan(const QString& code, std::string_view languageHint, const TextStyle& baseStyle,
                           std::string_view fallbackLanguageId, const HighlightStyleMap* theme) {
  const HighlightStyleMap& styles = theme ? *theme : monokaiSublimeHighlightStyles();
  TextSpan plain{code, baseStyle, {}};
  if (code.isEmpty() || code.size() > kMaxHighlightedCodeLength) return plain;
  const std::string language =
      resolveLanguageIdForFilename(languageHint).value_or(std::string(fallbackLanguageId));
  std::optional<HighlightedCode> highlighted;
  if (language == "json") highlighted = highlightJson(code);
  if (!highlighted) highlighted = CodeHighlighter::shared().highlight(code, language);
  if (!highlighted) return plain;
  return spanOfHighlightedCode(code, *highlighted, baseStyle, styles);
}

}  // namespace tandrel::studio
