#pragma once

// The small text rules the tool-call summaries and diff previews share.
// Texts are UTF-8. White space is the Unicode white space that trimming
// removes: ASCII tab to carriage return and space, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace tandrel::chat {

// The length in bytes of the white-space character that starts at `i`, 0 when
// there is none there.
[[nodiscard]] std::size_t whiteSpaceLength(std::string_view text, std::size_t i);
// The length of the white-space character that ends just before `end`, 0
// when there is none there.
[[nodiscard]] std::size_t whiteSpaceLengthBefore(std::string_view text, std::size_t end);

[[nodiscard]] std::string_view trimWhiteSpace(std::string_view text);
[[nodiscard]] std::string_view trimWhiteSpaceEnd(std::string_view text);
// Empty or only white space.
[[nodiscard]] bool isBlank(std::string_view text);
// Trimmed, with every run of white space inside written as one space.
[[nodiscard]] std::string collapseWhiteSpace(std::string_view text);
// Tool and toolkit names are compared trimmed and in lower case.
[[nodiscard]] std::string lowercaseName(std::string_view name);

// Whether a pattern's "." could stand for every character of the text: the
// text holds none of the line terminators "\n", "\r", U+2028 and U+2029.
[[nodiscard]] bool hasNoLineTerminator(std::string_view text);

// The text's length in UTF-16 code units, the unit positions in texts are
// counted in where the rules name an index.
[[nodiscard]] std::size_t utf16Length(std::string_view text);

// Calls `onLine` with each line of the text split at line feeds, a carriage
// return before a line feed dropped (the same lines as replacing "\r\n" by
// "\n" first). The piece after the last line feed is a line too, so "a\n"
// gives "a" and "".
template <typename OnLine>
void forEachLine(std::string_view text, OnLine&& onLine) {
  std::size_t begin = 0;
  while (true) {
    const std::size_t feed = text.find('\n', begin);
    if (feed == std::string_view::npos) {
      onLine(text.substr(begin));
      return;
    }
    std::size_t end = feed;
    if (end > begin && text[end - 1] == '\r') --end;
    onLine(text.substr(begin, end - begin));
    begin = feed + 1;
  }
}

}  // namespace tandrel::chat
