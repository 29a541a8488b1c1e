#pragma once

// One resolver maps a file name, or the language tag of a markdown code
// fence, to the identifier of a syntax-highlighting language (the
// highlighter's own identifiers: "cpp", "python", "plaintext", ...) and to
// that language's highlighting mode.
//
// Whole names are tried before extensions, so "CMakeLists.txt" is "cmake"
// and "nginx.conf" is "nginx" rather than the "plaintext" of ".txt" and
// ".conf". Case and surrounding white space are ignored; a fence tag's
// "language-" prefix and anything after its first blank, "{", ",", ":" or
// ";" are dropped. All functions are pure and never fail.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tandrel::studio {

// Lowercase whole names and extensions that name a language other than
// themselves ("rb" → "ruby", "makefile" → "makefile", "txt" → "plaintext").
[[nodiscard]] const std::map<std::string, std::string, std::less<>>& languageAliases();
// Every language identifier the highlighter knows ("plaintext" included).
[[nodiscard]] const std::set<std::string, std::less<>>& knownLanguageIds();

// What a highlighter needs to colour one language: its identifier. The
// editor turns a mode into its lexer, the span highlighter into a language.
struct HighlightMode {
  std::string languageId;
  [[nodiscard]] bool isPlainText() const { return languageId == "plaintext"; }
  friend bool operator==(const HighlightMode&, const HighlightMode&) = default;
};

// The language of a file name or fence tag, or none.
[[nodiscard]] std::optional<std::string> resolveLanguageIdForFilename(std::string_view nameOrTag);
// The language's mode; the plain-text mode for plain text files; none when
// the name resolves to no language.
[[nodiscard]] std::optional<HighlightMode> resolveModeForFilename(std::string_view name);
// Whether the name resolves to a language (plain text counts).
[[nodiscard]] bool isCodeFile(std::string_view name);

// The text after the last dot of the path's base name (its last segment
// after a "/"), lowercased; a base name without a dot whole, lowercased; an
// empty base name gives an empty text.
[[nodiscard]] std::string ext(std::string_view path);

// The text a name or fence tag is resolved from (see above).
[[nodiscard]] std::string normalizeLanguageOrFilename(std::string_view nameOrTag);

}  // namespace tandrel::studio
