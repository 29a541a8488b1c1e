/*
 * Gathers the facts about a patch text while it arrives in pieces. append stores the piece first
 * and then runs three scans, each resuming from its own saved place, and facts joins their results
 * with a fresh reading of the unfinished last line.
 */
#include "conversation/tool_calls/streamed_patch_text.h"

#include "conversation/tool_calls/diff_file_sections.h"
#include "conversation/tool_calls/tool_call_summary_text.h"

#include <algorithm>

namespace tandrel::chat {

namespace {

// The longest marker is 16 bytes ("*** Update File:"): one that ends in a
// new piece starts at most 15 bytes before it.
constexpr std::size_t kMarkerOverlap = 15;
// A white-space character takes at most 3 bytes in UTF-8; with fewer left,
// the next piece may still complete one.
constexpr std::size_t kLongestWhiteSpace = 3;

}  // namespace

void StreamedPatchText::append(std::string_view piece) {
  const std::size_t oldSize = text_.size();
  text_.append(piece);
  scanBlank();
  scanMarkers(oldSize);
  scanLines(oldSize);
}

void StreamedPatchText::scanBlank() {
  if (nonBlank_) return;
  std::size_t i = whiteUpTo_;
  while (i < text_.size()) {
    const std::size_t length = whiteSpaceLength(text_, i);
    if (length == 0) {
      // With one or two bytes left the question stays open and the next piece looks again. For
      // "ab" facts still reports text, as whiteUpTo_ is 0 and the size 2.
      nonBlank_ = text_.size() - i >= kLongestWhiteSpace;
      break;
    }
    i += length;
  }
  whiteUpTo_ = i;
}

void StreamedPatchText::scanMarkers(std::size_t oldSize) {
  if (patchOrHunkMarker_ && countMarker_) return;
  // With 100 bytes already held the search starts at byte 85, so a marker split between pieces is
  // found.
  const std::string_view region = std::string_view(text_).substr(oldSize - std::min(oldSize, kMarkerOverlap));
  const bool hunk = region.find("@@") != std::string_view::npos;
  patchOrHunkMarker_ = patchOrHunkMarker_ || hunk || region.find("*** Begin Patch") != std::string_view::npos;
  countMarker_ = countMarker_ || hunk || containsPatchEnvelopeMarker(region);
}

void StreamedPatchText::scanLines(std::size_t oldSize) {
  const std::string_view text = text_;
  std::size_t feed = text.find('\n', oldSize);
  while (feed != std::string_view::npos) {
    // The line starts in the stored text, not the piece, so a carriage return that came earlier is
    // still removed.
    std::string_view line = text.substr(lastLineStart_, feed - lastLineStart_);
    if (line.ends_with('\r')) line.remove_suffix(1);
    (void)completeLines_.addLine(line);
    if (!completeLinesPath_) completeLinesPath_ = patchPathOfLine(line);
    lastLineStart_ = feed + 1;
    feed = text.find('\n', lastLineStart_);
  }
}

PatchTextFacts StreamedPatchText::facts() const {
  const std::string_view lastLine = std::string_view(text_).substr(lastLineStart_);
  PatchTextFacts facts;
  facts.blank = !nonBlank_ && whiteUpTo_ == text_.size();
  facts.hasPatchOrHunkMarker = patchOrHunkMarker_;
  // Lines are counted from the start, but the counts are held back until a marker appears, which
  // may come after them.
  if (countMarker_) {
    DiffLineCounter counter = completeLines_;
    (void)counter.addLine(lastLine);
    if (!counter.counts().isZero()) facts.lineCounts = counter.counts();
  }
  facts.path = completeLinesPath_ ? completeLinesPath_ : patchPathOfLine(lastLine);
  return facts;
}

}  // namespace tandrel::chat
