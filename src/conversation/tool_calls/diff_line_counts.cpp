#include "conversation/tool_calls/diff_line_counts.h"

#include "conversation/tool_calls/tool_call_summary_text.h"

#include <optional>

namespace tandrel::chat {

namespace {

// Hunks of more lines than this are as good as endless; the cap keeps the
// arithmetic from overflowing on absurd headers.
constexpr std::int64_t kMaxHunkLines = std::int64_t(1) << 53;

struct HunkLines {
  std::int64_t oldLines = 1;
  std::int64_t newLines = 1;
};

// Reads the digits at `i`, advancing it; none when there are none.
std::optional<std::int64_t> readNumber(std::string_view text, std::size_t& i) {
  const std::size_t begin = i;
  std::int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (value < kMaxHunkLines) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == begin) return std::nullopt;
  return value < kMaxHunkLines ? value : kMaxHunkLines;
}

bool skip(std::string_view text, std::size_t& i, std::string_view expected) {
  if (text.substr(i).starts_with(expected)) {
    i += expected.size();
    return true;
  }
  return false;
}

// "@@ -a[,b] +c[,d] @@" at the start of the line, anything after it.
std::optional<HunkLines> hunkHeader(std::string_view line) {
  std::size_t i = 0;
  HunkLines lines;
  if (!skip(line, i, "@@ -") || !readNumber(line, i)) return std::nullopt;
  if (skip(line, i, ",")) {
    const auto count = readNumber(line, i);
    if (!count) return std::nullopt;
    lines.oldLines = *count;
  }
  if (!skip(line, i, " +") || !readNumber(line, i)) return std::nullopt;
  if (skip(line, i, ",")) {
    const auto count = readNumber(line, i);
    if (!count) return std::nullopt;
    lines.newLines = *count;
  }
  if (!skip(line, i, " @@")) return std::nullopt;
  return lines;
}

void useUp(std::int64_t& left) {
  if (left > 0) --left;
}

}  // namespace

DiffLineKind DiffLineCounter::addLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  const char first = line.empty() ? ' ' : line.front();
  if (insideHunk() && (first == ' ' || first == '+' || first == '-' || first == '\\')) {
    DiffLineKind kind = DiffLineKind::unchanged;
    if (first == '+') {
      ++counts_.added;
      useUp(newLinesLeft_);
      kind = DiffLineKind::added;
    } else if (first == '-') {
      ++counts_.removed;
      useUp(oldLinesLeft_);
      kind = DiffLineKind::removed;
    } else if (first == ' ') {
      // An empty line too: editors strip the blank of empty unchanged lines.
      useUp(oldLinesLeft_);
      useUp(newLinesLeft_);
    }
    return kind;
  }
  // Any other line ends a hunk whose counts were wrong.
  oldLinesLeft_ = 0;
  newLinesLeft_ = 0;
  if (first == '@') {
    if (const auto hunk = hunkHeader(line)) {
      oldLinesLeft_ = hunk->oldLines;
      newLinesLeft_ = hunk->newLines;
    }
    return DiffLineKind::other;
  }
  if (first == '+' && !line.starts_with("+++")) {
    ++counts_.added;
    return DiffLineKind::added;
  }
  if (first == '-' && !line.starts_with("---")) {
    ++counts_.removed;
    return DiffLineKind::removed;
  }
  return DiffLineKind::other;
}

DiffLineCounts diffLineCounts(std::string_view text) {
  DiffLineCounter counter;
  forEachLine(text, [&](std::string_view line) { (void)counter.addLine(line); });
  return counter.counts();
}

}  // namespace tandrel::chat
