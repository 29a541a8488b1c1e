#pragma once

// The editor's highlighting modes: the QScintilla lexer of a language where
// the editor has one (C and C++, Python, JavaScript and TypeScript, JSON,
// YAML, XML and HTML, SQL, shell, and about thirty more), plain text
// otherwise. A lexer's styles take their colours from a highlight style map
// through the class each style stands for ("comment", "string",
// "keyword", "title.function", ...), read from the style's description.

#include "components/code_editor/code_highlight_theme.h"
#include "text/code_language.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <memory>
#include <string>
#include <string_view>

class QsciLexer;

namespace tandrel::studio {

// The lexer for the mode's language, or null (plain text, or no lexer).
[[nodiscard]] std::unique_ptr<QsciLexer> makeLexer(const HighlightMode& mode);
[[nodiscard]] bool hasLexer(std::string_view languageId);

// The highlighter scope a lexer style with this description stands for;
// empty for text in the default style.
[[nodiscard]] std::string highlightScopeForLexerStyle(const QString& description);

// Colours every style of `lexer` from `styles` over `font`, the root text
// colour and the paper.
void applyHighlightStyles(QsciLexer& lexer, const HighlightStyleMap& styles, const QFont& font);

}  // namespace tandrel::studio
