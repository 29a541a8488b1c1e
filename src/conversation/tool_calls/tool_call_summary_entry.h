#pragma once

// A tool call as a chat thread lists it: its headline and, below it, a few
// detail lines: the last lines of its log and the gist of its error. When
// the headline says no more than "Ran TOOL", the first log line becomes the
// headline («Saved report to notes.txt», «Output: /tmp/out.json»). Pure;
// nothing fails; linear in the logs and arguments.

#include "conversation/tool_calls/tool_call_summary_headline.h"
#include "core/json.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

struct ToolCallEntryDisplay final {
  ToolCallHeadline headline;
  std::vector<std::string> detailLines;
  // Older log lines were left out of the detail lines.
  bool truncated = false;

  // The headline's text and each detail line, joined with line feeds.
  [[nodiscard]] std::string text() const;
  bool operator==(const ToolCallEntryDisplay&) const = default;
};

struct ToolCallEntryOptions final {
  bool completed = true;
  bool pending = false;
  // How many of the last log lines to show; none shows them all.
  std::optional<std::size_t> detailLineLimit = 4;
};

// The entry of a call; it failed exactly when `error` is given, even empty.
// `arguments` that are not a map count as none.
[[nodiscard]] ToolCallEntryDisplay formatToolCallEntry(std::int64_t argumentDeltaBytes, const Json& arguments,
                                                       const std::optional<std::string_view>& error,
                                                       std::span<const std::string> logs, std::string_view tool,
                                                       std::string_view toolkit, ToolCallEntryOptions options = {});

// The entry's text with the last four log lines.
[[nodiscard]] std::string formatToolCallEntryText(std::int64_t argumentDeltaBytes, const Json& arguments,
                                                  const std::optional<std::string_view>& error,
                                                  std::span<const std::string> logs, std::string_view tool,
                                                  std::string_view toolkit, bool completed = true,
                                                  bool pending = false);

// Every log text's lines (split at "\n", "\r\n" and "\r"), trimmed, the
// empty ones dropped. The views point into `logs`.
[[nodiscard]] std::vector<std::string_view> toolLogLines(std::span<const std::string> logs);

// A line begins with "Traceback (most recent call last):", or one begins
// with "File " and one holds "Exception:" or "Error:" or ends with
// "Exception" or "Error".
[[nodiscard]] bool logLinesLookLikeTraceback(std::span<const std::string_view> lines);

// A log line as a headline: a path alone is «Output: PATH»; a line ending in
// a file name of a known type is the text before it with the name as label
// and highlight path; any other line is the verb alone.
[[nodiscard]] ToolCallHeadline logHeadline(std::string_view line);

// The line's last word less trailing ",", ".", ";" and ":" when that names
// a file of a known type and text stands before it: the text before (less
// its trailing white space) and the name.
struct TrailingFilename final {
  std::string_view before;
  std::string_view name;
};
[[nodiscard]] std::optional<TrailingFilename> trailingResolvedFilename(std::string_view line);

// The gist of an error message: its last non-blank line, less a leading
// "module.Kind: " or "SomeError: "/"SomeException: " head; none for none
// or a blank message. «ValueError: bad input» gives «bad input».
[[nodiscard]] std::optional<std::string> toolErrorLine(const std::optional<std::string_view>& error);

}  // namespace tandrel::chat
