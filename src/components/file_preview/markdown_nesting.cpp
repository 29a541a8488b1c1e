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

// Where `line`'s marks past the kept ones are cut, as {from, to}, or
// {npos, npos} when the line stays whole; `state` goes on to the next line.
std::pair<std::size_t, std::size_t> cutOfLine(std::string_view line, MarkdownNestingCutState& state) {
  constexpr auto kWhole = std::pair{std::string_view::npos, std::string_view::npos};
  std::size_t at = 0;
  std::size_t cutFrom = std::string_view::npos;
  for (int marks = 0;; ++marks) {
    const std::size_t next = markEnd(line, at);
    if (next == std::string_view::npos) break;
    if (marks == kMarkdownKeptMarks) cutFrom = at;
    at = next;
  }
  const std::string_view rest = line.substr(at);
  if (state.fence != 0) {
    if (closesFence(rest, state.fence, state.fenceLength)) state = {};
    return kWhole;
  }
  if (const auto [c, length] = fenceOf(rest); c != 0) {
    state = {c, length};
    return kWhole;
  }
  if (cutFrom == std::string_view::npos) return kWhole;
  return {cutFrom, at};
}

}  // namespace

std::string withDeepNestingCut(std::string utf8) {
  std::string out;
  bool changed = false;
  // The open fence, as far as lines tell without parsing them: a text the
  // guess misreads only keeps more marks.
  MarkdownNestingCutState state;
  std::size_t copied = 0;  // of `utf8`, into `out`
  for (std::size_t start = 0; start < utf8.size();) {
    std::size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    const auto [from, to] = cutOfLine(std::string_view(utf8.data() + start, end - start), state);
    if (from != std::string_view::npos) {
      if (!changed) out.reserve(utf8.size());
      changed = true;
      out.append(utf8, copied, start + from - copied);
      copied = start + to;
    }
    start = end + 1;
  }
  if (!changed) return utf8;
  out.append(utf8, copied, std::string::npos);
  return out;
}

std::size_t appendWithDeepNestingCut(std::string_view utf8, MarkdownNestingCutState& state, std::string& out) {
  std::size_t lastLine = 0;
  for (std::size_t start = 0; start < utf8.size();) {
    std::size_t end = utf8.find('\n', start);
    const bool complete = end != std::string_view::npos;
    if (!complete) end = utf8.size();
    // The last line may still grow: the state at its start is kept.
    MarkdownNestingCutState after = state;
    const auto [from, to] = cutOfLine(utf8.substr(start, end - start), after);
    const std::size_t lineEnd = complete ? end + 1 : end;
    if (from == std::string_view::npos) {
      out.append(utf8.substr(start, lineEnd - start));
    } else {
      out.append(utf8.substr(start, from));
      out.append(utf8.substr(start + to, lineEnd - start - to));
    }
    lastLine = start;
    if (!complete) return lastLine;
    state = after;
    start = lineEnd;
  }
  return utf8.size();
}

}  // namespace tandrel::studio
