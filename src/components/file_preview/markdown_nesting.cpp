#include "components/file_preview/markdown_nesting.h"

#include <cctype>
#include <cstddef>
#include <string_view>

namespace tandrel::studio {
namespace {

[[nodiscard]] bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The end of the mark at `at` in `line` (with the one blank it takes), or
// npos when none starts there. Up to three spaces may come before a mark:
// four make indented code.
std::size_t markEnd(std::string_view line, std::size_t at) {
  std::size_t i = at;
  while (i < line.size() && i - at < 3 && line[i] == ' ') ++i;
  if (i >= line.size()) return std::string_view::npos;
  if (line[i] == '>') {
    ++i;
    return i < line.size() && isBlank(line[i]) ? i + 1 : i;
  }
  if (line[i] == '-' || line[i] == '+' || line[i] == '*') {
    ++i;
  } else {
    const std::size_t digits = i;
    while (i < line.size() && i - digits < 9 && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == digits || i >= line.size() || (line[i] != '.' && line[i] != ')')) return std::string_view::npos;
    ++i;
  }
  return i < line.size() && isBlank(line[i]) ? i + 1 : std::string_view::npos;
}

// A fence's character and length when `text` (after blanks) starts with one.
std::pair<char, std::size_t> fenceOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i >= text.size() || (text[i] != '`' && text[i] != '~')) return {0, 0};
  const char c = text[i];
  const std::size_t from = i;
  while (i < text.size() && text[i] == c) ++i;
  return i - from >= 3 ? std::pair{c, i - from} : std::pair{char(0), std::size_t(0)};
}

[[nodiscard]] bool closesFence(std::string_view text, char c, std::size_t length) {
  const auto [fence, run] = fenceOf(text);
  if (fence != c || run < length) return false;
  const auto end = text.find(c) + run;
  return text.find_first_not_of(" \t\r", end) == std::string_view::npos;
}

}  // namespace

std::string withDeepNestingCut(std::string utf8) {
  std::string out;
  bool changed = false;
  // The open fence, as far as lines tell without parsing them: a text the
  // guess misreads only keeps more marks.
  char fence = 0;
  std::size_t fenceLength = 0;
  std::size_t copied = 0;  // of `utf8`, into `out`
  for (std::size_t start = 0; start < utf8.size();) {
    std::size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    const std::string_view line(utf8.data() + start, end - start);
    std::size_t at = 0;
    std::size_t cutFrom = std::string_view::npos;
    for (int marks = 0;; ++marks) {
      const std::size_t next = markEnd(line, at);
      if (next == std::string_view::npos) break;
      if (marks == kMarkdownKeptMarks) cutFrom = at;
      at = next;
    }
    const std::string_view rest = line.substr(at);
    if (fence != 0) {
      if (closesFence(rest, fence, fenceLength)) fence = 0;
    } else if (const auto [c, length] = fenceOf(rest); c != 0) {
      fence = c;
      fenceLength = length;
    } else if (cutFrom != std::string_view::npos) {
      if (!changed) out.reserve(utf8.size());
      changed = true;
      out.append(utf8, copied, start + cutFrom - copied);
      copied = start + at;
    }
    start = end + 1;
  }
  if (!changed) return utf8;
  out.append(utf8, copied, std::string::npos);
  return out;
}

}  // namespace tandrel::studio
