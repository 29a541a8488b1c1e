#pragma once

// The argument text of a tool call as it streams in, with what the status
// of a patch needs to know of it kept up to date piece by piece: the facts
// always equal patchTextFacts of the whole text so far, but each piece
// costs only its own length (plus the unfinished last line), so a patch of
// a megabyte in kilobyte pieces is read once, not a thousand times.
//
// Kept between pieces: whether a non-blank character has been seen, the
// markers seen, the diff count and the header path of the complete lines,
// and where the unfinished last line starts. The last line is read on every
// query (on a copy of the count), as it may still grow.

#include "conversation/tool_calls/apply_patch_status.h"
#include "conversation/tool_calls/diff_line_counts.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::chat {

class StreamedPatchText final {
public:
  // Pieces may split the text anywhere, inside a character or a CRLF too.
  void append(std::string_view piece);

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] PatchTextFacts facts() const;

private:
  void scanBlank();
  void scanMarkers(std::size_t oldSize);
  void scanLines(std::size_t oldSize);

  std::string text_;
  // The text up to here is white space; a character that is not ends the
  // scan for good. A character cut by the end of a piece is looked at again.
  std::size_t whiteUpTo_ = 0;
  bool nonBlank_ = false;
  bool patchOrHunkMarker_ = false;
  bool countMarker_ = false;
  DiffLineCounter completeLines_;
  std::optional<std::string> completeLinesPath_;
  std::size_t lastLineStart_ = 0;
};

}  // namespace tandrel::chat
