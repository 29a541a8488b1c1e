#pragma once

// The one count of added and removed lines that the whole chat area shows
// for diffs and patches: tool-call headlines, diff previews, the live status
// of a streaming patch and the event lines.
//
// It follows hunks. Inside a hunk announced by "@@ -a,b +c,d @@" (a missing
// ",b" or ",d" meaning one line), every "+" and "-" line counts whatever
// follows its sign, so a removed line "-- note" (written "--- note") and an
// added line "++i;" (written "+++i;") count, and the hunk ends once its
// old and new line counts are used up, or at a line that cannot belong to a
// hunk. Everywhere else (file headers, envelope lines, hunks announced
// without line numbers such as "@@" or "@@ def f():") a line counts as added
// when it begins with "+" but not "+++", as removed when it begins with "-"
// but not "---".

#include <cstdint>
#include <string_view>

namespace tandrel::chat {

struct DiffLineCounts final {
  std::int64_t added = 0;
  std::int64_t removed = 0;

  DiffLineCounts& operator+=(const DiffLineCounts& other) {
    added += other.added;
    removed += other.removed;
    return *this;
  }
  [[nodiscard]] bool isZero() const { return added == 0 && removed == 0; }
  bool operator==(const DiffLineCounts&) const = default;
};

// What one line was to the counter.
enum class DiffLineKind {
  added,
  removed,
  // Inside a hunk: an unchanged line or "\ No newline at end of file".
  unchanged,
  // Outside any hunk and not counted: headers of files and hunks, envelope
  // lines, any other text. Only such a line can be a file header.
  other,
};

// Counts line by line, so that text arriving in pieces is counted as it
// comes. A small value: copy it to count a line that is not complete yet
// without committing to it.
class DiffLineCounter final {
public:
  // One line without its line feed; a carriage return at its end is ignored.
  DiffLineKind addLine(std::string_view line);

  [[nodiscard]] const DiffLineCounts& counts() const { return counts_; }
  [[nodiscard]] bool insideHunk() const { return oldLinesLeft_ > 0 || newLinesLeft_ > 0; }

private:
  DiffLineCounts counts_;
  // The lines of the open hunk still to come on each side.
  std::int64_t oldLinesLeft_ = 0;
  std::int64_t newLinesLeft_ = 0;
};

// The counts of a whole text, split into lines at line feeds ("\r\n" is one
// line break).
[[nodiscard]] DiffLineCounts diffLineCounts(std::string_view text);

}  // namespace tandrel::chat
