#pragma once

// Quote and list marks far past the drawn nesting, taken off a text before
// the parser reads it: the parser pays for every level it opens (a megabyte
// of ">" on one line costs it half a second), and the levels past the drawn
// nesting are drawn flat anyway.

#include <string>

namespace tandrel::studio {

// How many quote and list marks in a row a line keeps. Far past the drawn
// nesting, so that every level that could still show, and every line of a
// text nested a level per line, parse as they are.
inline constexpr int kMarkdownKeptMarks = 1000;

// `utf8` with each line's run of leading marks ("> ", "- ", "1. ", ...) cut
// after `kMarkdownKeptMarks`; the rest of the line, its text, stays. Lines
// of fenced code are left as they are.
[[nodiscard]] std::string withDeepNestingCut(std::string utf8);

}  // namespace tandrel::studio
