#pragma once

// Quote and list marks far past the drawn nesting, taken off a text before
// the parser reads it: the parser pays for every level it opens (a megabyte
// of ">" on one line costs it half a second), and the levels past the drawn
// nesting are drawn flat anyway.

#include <cstddef>
#include <string>
#include <string_view>

namespace tandrel::studio {

// How many quote and list marks in a row a line keeps. Far past the drawn
// nesting, so that every level that could still show, and every line of a
// text nested a level per line, parse as they are.
inline constexpr int kMarkdownKeptMarks = 1000;

// `utf8` with each line's run of leading marks ("> ", "- ", "1. ", ...) cut
// after `kMarkdownKeptMarks`; the rest of the line, its text, stays. Lines
// of fenced code are left as they are.
[[nodiscard]] std::string withDeepNestingCut(std::string utf8);

// What the cut carries from one line to the next: the fence open there.
struct MarkdownNestingCutState {
  char fence = 0;
  std::size_t fenceLength = 0;
  friend bool operator==(const MarkdownNestingCutState&, const MarkdownNestingCutState&) = default;
};

// The same cut, a text's end at a time: `utf8` (starting at a line start,
// `state` the cut's state there) is appended to `out` cut. Answers where
// its last line starts (its size after a final line end), `state` becoming
// the state there: a text that grows at its end is cut again from there.
std::size_t appendWithDeepNestingCut(std::string_view utf8, MarkdownNestingCutState& state, std::string& out);

}  // namespace tandrel::studio
