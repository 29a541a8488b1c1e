#pragma once

// The published highlight.js themes as the build converts them from the
// pinned package's CSS (convert_highlight_themes.mjs): one rule per selector,
// in the style sheet's order. Keys: "root" for the code element, otherwise
// highlight class names, "." joining the classes one element carries and a
// blank separating an enclosing element's classes ("function title").

#include <vector>

namespace tandrel::studio {

struct HighlightThemeRule {
  const char* key;
  const char* color;       // CSS colour text, or null
  const char* background;  // CSS colour text, or null
  signed char bold;        // 1 bold, 0 normal, -1 not set
  signed char italic;      // 1 italic, 0 normal, -1 not set
  float opacity;
};

[[nodiscard]] const std::vector<HighlightThemeRule>& materialDarkerThemeRules();
[[nodiscard]] const std::vector<HighlightThemeRule>& materialLighterThemeRules();
[[nodiscard]] const std::vector<HighlightThemeRule>& monokaiSublimeThemeRules();

}  // namespace tandrel::studio
