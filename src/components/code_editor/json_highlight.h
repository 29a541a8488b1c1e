#pragma once

// The highlighter's JSON rules in C++, for valid JSON text only: the data
// grid highlights every visible JSON cell, which the JavaScript highlighter
// is too slow for. Keys are "attr", other strings "string", numbers
// "number", true/false/null "literal keyword" and the structural characters
// "punctuation", with the same runs the highlighter gives. Anything that is
// not strict JSON (comments, single quotes, bad escapes, trailing text)
// gives none, and the caller falls back to the highlighter.

#include "components/code_editor/code_highlighter.h"

#include <QString>

#include <optional>

namespace tandrel::studio {

[[nodiscard]] std::optional<HighlightedCode> highlightJson(const QString& text);

}  // namespace tandrel::studio
