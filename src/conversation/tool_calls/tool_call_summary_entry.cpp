/*
 * Builds the display entry of a tool call from its headline, log texts and error.
 * formatToolCallEntry drives the rest: it asks toolCallHeadline for a headline, cuts the logs into
 * trimmed lines, may promote the first line to headline, keeps the last lines as details and ends
 * with the gist of the error. The helpers pass views into the caller's texts, which must stay
 * alive meanwhile, while the finished entry holds strings of its own. No state is kept between
 * calls.
 */
#include "conversation/tool_calls/tool_call_summary_entry.h"

#include "conversation/tool_calls/tool_call_summary_text.h"
#include "text/code_language.h"

#include <algorithm>

namespace tandrel::chat {

namespace {

// Splits at "\n", "\r\n" and "\r".
template <typename OnLine>
void forEachLogLine(std::string_view text, OnLine&& onLine) {
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find_first_of("\r\n", begin);
    // The rest after the last break is handed on too, so an empty text or one ending in a break
    // yields an empty line; both callers skip those.
    if (end == std::string_view::npos) {
      onLine(text.substr(begin));
      return;
    }
    onLine(text.substr(begin, end - begin));
    // "\r\n" is stepped over as one break: in "a\r\nb" the next line begins at 3, not at the "\n"
    // at 2.
    begin = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
}

bool isPathOnlyLogLine(std::string_view line) {
  // One space rules a line out, so "/tmp/a was written" is no path; a bare "src/a.c" fails the
  // prefixes below.
  if (line.empty() || line.find(' ') != std::string_view::npos) return false;
  return line.starts_with('/') || line.starts_with("./") || line.starts_with("../") || line.starts_with("~/");
}

}  // namespace

std::string ToolCallEntryDisplay::text() const {
  std::string out = headline.text();
  for (const std::string& line : detailLines) {
    out += '\n';
    out += line;
  }
  return out;
}

std::vector<std::string_view> toolLogLines(std::span<const std::string> logs) {
  std::vector<std::string_view> lines;
  for (const std::string& log : logs) {
    forEachLogLine(log, [&](std::string_view line) {
      line = trimWhiteSpace(line);
      if (!line.empty()) lines.push_back(line);
    });
  }
  return lines;
}

// Expects trimmed lines, as toolLogLines gives them: an indented "File " would not match. The file
// line and the error line may come in either order.
bool logLinesLookLikeTraceback(std::span<const std::string_view> lines) {
  bool fileLine = false;
  bool errorLine = false;
  for (const std::string_view line : lines) {
    if (line.starts_with("Traceback (most recent call last):")) return true;
    fileLine = fileLine || line.starts_with("File ");
    errorLine = errorLine || line.find("Exception:") != std::string_view::npos ||
                line.find("Error:") != std::string_view::npos || line.ends_with("Exception") ||
                line.ends_with("Error");
  }
  return fileLine && errorLine;
}

std::optional<TrailingFilename> trailingResolvedFilename(std::string_view line) {
  const std::string_view text = trimWhiteSpaceEnd(line);
  // The last run of characters that are no white space.
  std::size_t wordBegin = text.size();
  while (wordBegin > 0 && whiteSpaceLengthBefore(text, wordBegin) == 0) --wordBegin;
  std::string_view name = text.substr(wordBegin);
  // In "Wrote notes.txt." the full stop is dropped from the name and appears in neither part of
  // the result.
  while (!name.empty() && (name.back() == ',' || name.back() == '.' || name.back() == ';' || name.back() == ':')) {
    name.remove_suffix(1);
  }
  if (name.empty() || !studio::resolveLanguageIdForFilename(name)) return std::nullopt;
  const std::string_view before = trimWhiteSpaceEnd(text.substr(0, wordBegin));
  // A file name alone would leave the headline without a verb, so it is refused and logHeadline
  // shows the line as it stands.
  if (before.empty()) return std::nullopt;
  return TrailingFilename{before, name};
}

ToolCallHeadline logHeadline(std::string_view line) {
  const std::string_view text = trimWhiteSpace(line);
  if (isPathOnlyLogLine(text)) return ToolCallHeadline{"Output:", std::string(text), std::string(text)};
  if (const auto trailing = trailingResolvedFilename(text)) {
    return ToolCallHeadline{std::string(trailing->before), std::string(trailing->name), std::string(trailing->name)};
  }
  return ToolCallHeadline{std::string(text)};
}

std::optional<std::string> toolErrorLine(const std::optional<std::string_view>& error) {
  if (!error) return std::nullopt;
  std::string_view last;
  forEachLogLine(*error, [&](std::string_view line) {
    line = trimWhiteSpace(line);
    if (!line.empty()) last = line;
  });
  if (last.empty()) return std::nullopt;
  // Only the first ": " is tried. "note: ValueError: x" stays whole because "note" is no error
  // head, while a dot anywhere in the head is enough for "pkg.Kind: x" to give "x".
  if (const std::size_t colon = last.find(": "); colon != std::string_view::npos) {
    const std::string_view head = last.substr(0, colon);
    const std::string_view tail = trimWhiteSpace(last.substr(colon + 2));
    if ((head.find('.') != std::string_view::npos || head.ends_with("Error") || head.ends_with("Exception")) &&
        !tail.empty()) {
      return std::string(tail);
    }
  }
  return std::string(last);
}

ToolCallEntryDisplay formatToolCallEntry(std::int64_t argumentDeltaBytes, const Json& arguments,
                                         const std::optional<std::string_view>& error,
                                         std::span<const std::string> logs, std::string_view tool,
                                         std::string_view toolkit, ToolCallEntryOptions options) {
  const bool failed = error.has_value();
  ToolCallEntryDisplay entry;
  entry.headline = toolCallHeadline(argumentDeltaBytes, arguments, tool, toolkit,
                                    {.completed = options.completed, .failed = failed, .pending = options.pending});
  // What the headline reads when it has nothing to tell beyond the tool's name. A running or
  // pending call never matches it, since its verb differs.
  const std::string plain = std::string(failed ? "Failed" : "Ran") + " " + toolCallRawLabel(tool, toolkit);
  std::vector<std::string_view> lines = toolLogLines(logs);
  // Must come before the headline is chosen, or the traceback's first line could be promoted. The
  // error's gist, added last, stands in for the dropped lines.
  if (failed && logLinesLookLikeTraceback(lines)) lines.clear();
  std::span<const std::string_view> remaining = lines;
  if (!remaining.empty() && entry.headline.text() == plain) {
    entry.headline = logHeadline(remaining.front());
    remaining = remaining.subspan(1);
  }
  // Applied after the promotion: of six lines with the first promoted, five remain, and a limit of
  // 4 shows the last four and sets truncated.
  if (options.detailLineLimit && remaining.size() > *options.detailLineLimit) {
    entry.truncated = true;
    remaining = remaining.last(*options.detailLineLimit);
  }
  entry.detailLines.assign(remaining.begin(), remaining.end());
  // Added after the cut, so the limit never drops it and a limit of 4 can give five detail lines.
  if (auto errorLine = toolErrorLine(error)) entry.detailLines.push_back(std::move(*errorLine));
  return entry;
}

std::string formatToolCallEntryText(std::int64_t argumentDeltaBytes, const Json& arguments,
                                    const std::optional<std::string_view>& error,
                                    std::span<const std::string> logs, std::string_view tool,
                                    std::string_view toolkit, bool completed, bool pending) {
  return formatToolCallEntry(argumentDeltaBytes, arguments, error, logs, tool, toolkit,
                             {.completed = completed, .pending = pending, .detailLineLimit = 4})
      .text();
}

}  // namespace tandrel::chat
