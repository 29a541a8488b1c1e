#pragma once

// Patches and diffs as agents send them, read into one section per file.
// Two shapes: the patch envelope ("*** Begin Patch", then per file a header
// "*** Update File: PATH", "*** Add File: PATH" or "*** Delete File: PATH"
// and its lines) and unified diffs ("diff --git a/X b/Y", "--- a/X",
// "+++ b/Y", "@@" hunks). Lines are counted by the shared counter, so a
// "---" or "+++" line inside a hunk is a changed line, never a header.
//
// The tool-call headlines take their statistics from these readings, the
// diff previews their blocks. Linear in the text; nothing fails.

#include "conversation/tool_calls/diff_line_counts.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

struct DiffFileSection final {
  // Trimmed; may be empty for an envelope header naming only white space.
  std::string path;
  // The file's lines (not its headers), joined with line feeds, trailing
  // white space removed.
  std::string diff;
  std::size_t lineCount = 0;
  DiffLineCounts counts;
};

struct DiffReading final {
  // In the order of their headers.
  std::vector<DiffFileSection> files;
  // Every line's counts, those outside any file included.
  DiffLineCounts counts;
};

// Whether the text holds "*** Begin Patch", "*** Update File:",
// "*** Add File:" or "*** Delete File:".
[[nodiscard]] bool containsPatchEnvelopeMarker(std::string_view text);

// The PATH of a whole line "*** Update File: PATH" (or Add, Delete),
// untrimmed; none when PATH is empty or holds a line terminator (a carriage
// return, U+2028, U+2029), as a pattern's "." would not match it.
[[nodiscard]] std::optional<std::string_view> envelopeFileHeaderPath(std::string_view line);

// The envelope's files: each file header starts a section (a path named
// twice gives two), whose lines are those up to the next header except the
// envelope's own "*** " lines (end, move). Lines before the first header
// belong to no file. Texts without an envelope marker give no files.
[[nodiscard]] DiffReading readPatchEnvelope(std::string_view text);

// The unified diff's files. "diff --git a/X b/Y" starts file Y; "--- X"
// remembers X and "+++ Y" starts file Y, or the remembered X when Y is
// "/dev/null" (a deleted file). A path equal to the current file's goes on
// with it; empty paths and "/dev/null" start nothing. Lines other than
// these headers belong to the current file ("index" and "@@" lines
// included); before the first file they belong to none.
[[nodiscard]] DiffReading readUnifiedDiff(std::string_view text);

}  // namespace tandrel::chat
