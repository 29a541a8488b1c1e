#pragma once

// Highlighting colours: a style map from highlight class names ("root",
// "comment", "string", "title.function_", ...) to text styles, and the
// editor's theme (that map plus the language modes it is used with).
//
// The map resolves the style of text inside nested highlighter scopes the
// way the published style sheets do: keys are selectors ("title.class_" for
// an element with both classes, "function title" for a title inside a
// function), more specific selectors win, equal ones in the map's order,
// and colours, weight and slant pass from an enclosing scope to the scopes
// inside it. "root" is the code's own colour and background.

#include "components/code_editor/text_style.h"
#include "text/code_language.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::studio {

class HighlightStyleMap final {
public:
  HighlightStyleMap() = default;
  explicit HighlightStyleMap(std::vector<std::pair<std::string, TextStyle>> entries);

  [[nodiscard]] const std::vector<std::pair<std::string, TextStyle>>& entries() const { return entries_; }
  // The style stored under `key` itself, or none.
  [[nodiscard]] const TextStyle* find(std::string_view key) const;
  // The "root" style (empty when the map has none).
  [[nodiscard]] TextStyle root() const;
  // The style of text inside `scopes` (highlight.js scope names, outermost
  // first, separated by blanks: "meta keyword", "title.function"), root
  // excluded; empty for no scopes.
  [[nodiscard]] const TextStyle& styleForScopes(const std::string& scopes) const;

private:
  struct Rule;
  struct Cache;
  std::vector<std::pair<std::string, TextStyle>> entries_;
  std::shared_ptr<const std::vector<Rule>> rules_;
  std::shared_ptr<Cache> cache_;
};

struct CodeHighlightThemeMode {
  std::optional<HighlightMode> mode;
};

struct CodeHighlightTheme {
  // Only the entry "default" is read: the mode of the edited text.
  std::map<std::string, CodeHighlightThemeMode> languages;
  HighlightStyleMap theme;
};

// The published highlight.js themes (converted from the pinned package at
// build time). Every class of "strong" is bold.
[[nodiscard]] const HighlightStyleMap& materialDarkerHighlightStyles();
[[nodiscard]] const HighlightStyleMap& materialLighterHighlightStyles();
[[nodiscard]] const HighlightStyleMap& monokaiSublimeHighlightStyles();

// The code colours for the kit's theme: Material Darker when it is dark
// (the application is dark only), Material Lighter otherwise.
[[nodiscard]] const HighlightStyleMap& codeHighlightStylesFor(bool darkTheme);

}  // namespace tandrel::studio
