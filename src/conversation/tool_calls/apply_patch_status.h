#pragma once

// What the thread's status row says about a tool call that edits files: the
// path being edited and the lines added and removed, read from the call's
// complete arguments or from the argument text streamed so far. Patches come
// as the envelope ("*** Begin Patch", "*** Update File: PATH", ...) or as
// unified diffs ("--- a/PATH", "+++ b/PATH", "@@" hunks). Line counts are
// the chat area's one diff count (diff_line_counts.h).
//
// Nothing here fails on content: partial patches, texts without line breaks
// and arguments of any shape give no path or no counts. Linear in the input.

#include "conversation/tool_calls/diff_line_counts.h"
#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace tandrel::chat {

// Added and removed lines of a patch; when given, never both 0.
using PatchLineCounts = DiffLineCounts;

// Never both none.
struct ApplyPatchStatusInfo final {
  std::optional<std::string> path;
  std::optional<PatchLineCounts> lineCounts;

  bool operator==(const ApplyPatchStatusInfo&) const = default;
};

// The diff count of the text (CRLF is one line break); none when no line
// was added or removed.
[[nodiscard]] std::optional<PatchLineCounts> diffLineCountsFromText(std::string_view text);

// The counts of a text that looks like a patch: it holds "*** Begin Patch",
// "*** Update File:", "*** Add File:", "*** Delete File:" or "@@"; none
// otherwise.
[[nodiscard]] std::optional<PatchLineCounts> applyPatchLineCountsFromText(std::string_view text);

// The first line (CRLF is one line break) that is a whole envelope file
// header "*** Update|Add|Delete File: PATH" or a unified-diff header
// "+++ b/PATH" or "--- a/PATH", whose PATH is not blank: PATH trimmed. A
// line with a carriage return, U+2028 or U+2029 in its PATH is no header.
// In a unified diff "--- a/" comes first, so a moved file gives its old
// path.
[[nodiscard]] std::optional<std::string> applyPatchPathFromText(std::string_view text);

// Depth first: a map's "path" text when it is not blank (trimmed), else what
// its "operation" holds, else what its other values hold, in order; a
// list's items in order.
[[nodiscard]] std::optional<std::string> applyPatchPathFromArguments(const Json& value);

// Depth first: a text that is not blank, untrimmed; a map's "patch",
// "input" and "diff" values in that order, then its other values in order;
// a list's items in order. A text under any key is found in the end.
[[nodiscard]] std::optional<std::string_view> applyPatchTextFromArguments(const Json& value);

// What the status of a patch needs to know of a text, so that the argument
// text of a streaming call can be followed piece by piece
// (streamed_patch_text.h) and give what the whole text gives.
struct PatchTextFacts final {
  bool blank = true;
  // It holds "*** Begin Patch" or "@@".
  bool hasPatchOrHunkMarker = false;
  // applyPatchLineCountsFromText and applyPatchPathFromText of the text.
  std::optional<PatchLineCounts> lineCounts;
  std::optional<std::string> path;

  bool operator==(const PatchTextFacts&) const = default;
};
[[nodiscard]] PatchTextFacts patchTextFacts(std::string_view text);

// What the status of a patch needs to know of a call's complete arguments
// (a map, or none); worked out once per arguments.
struct PatchArgumentsFacts final {
  std::optional<std::string> path;
  // A patch text was found in the arguments, with these counts and path.
  bool hasPatchText = false;
  std::optional<PatchLineCounts> patchLineCounts;
  std::optional<std::string> patchPath;
  // The "diff" value holds a text that is not blank.
  bool diffValueHasText = false;
};
[[nodiscard]] PatchArgumentsFacts patchArgumentsFacts(const Json* arguments);

// The path of the arguments, else of the patch; the counts of the patch.
// The patch is the streamed text when it is not blank (it wins over the
// complete arguments), else the arguments' patch text. None when there is
// neither a path nor counts.
[[nodiscard]] std::optional<ApplyPatchStatusInfo> applyPatchStatusInfo(const PatchArgumentsFacts& arguments,
                                                                       const PatchTextFacts& text);
[[nodiscard]] std::optional<ApplyPatchStatusInfo> applyPatchStatusInfo(const Json* arguments,
                                                                       std::optional<std::string_view> text);

// The header path a single line gives (see applyPatchPathFromText).
[[nodiscard]] std::optional<std::string> patchPathOfLine(std::string_view line);

}  // namespace tandrel::chat
