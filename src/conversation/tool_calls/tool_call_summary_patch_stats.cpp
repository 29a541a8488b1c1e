/*
 * Turns an edit, given as tool arguments, a patch envelope or a unified diff, into its file list
 * and line counts. The diff readers do the parsing; the code here chooses the input and shapes the
 * file list. Each route gives no result rather than an empty file list.
 */
#include "conversation/tool_calls/tool_call_summary_patch_stats.h"

#include "conversation/tool_calls/diff_file_sections.h"
#include "conversation/tool_calls/diff_line_counts.h"
#include "conversation/tool_calls/tool_call_summary_arguments.h"
#include "conversation/tool_calls/tool_call_summary_text.h"

#include <unordered_set>

namespace tandrel::chat {

std::optional<ApplyPatchStats> applyPatchStatsFromArguments(const Json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  if (const auto operation = arguments.find("operation"); operation != arguments.end() && operation->is_object()) {
    const auto path = nestedStringArgument(*operation, {"path"});
    const auto diff = nestedStringArgument(*operation, {"diff"});
    // Both are needed: an operation with just one of them falls through to the text under "patch"
    // or "input".
    if (path && diff) {
      const DiffLineCounts counts = diffLineCounts(*diff);
      return ApplyPatchStats{{std::string(*path)}, counts.added, counts.removed};
    }
  }
  const auto patch = nestedStringArgument(arguments, {"patch", "input"});
  if (!patch) return std::nullopt;
  return applyPatchStats(*patch);
}

std::optional<ApplyPatchStats> applyPatchStats(std::string_view patch) {
  DiffReading reading = readPatchEnvelope(patch);
  if (reading.files.empty()) return std::nullopt;
  ApplyPatchStats stats{{}, reading.counts.added, reading.counts.removed};
  stats.files.reserve(reading.files.size());
  for (DiffFileSection& file : reading.files) stats.files.push_back(std::move(file.path));
  return stats;
}

std::optional<ApplyPatchStats> unifiedDiffStats(std::string_view diff) {
  const std::string_view text = trimWhiteSpaceEnd(diff);
  if (text.empty()) return std::nullopt;
  DiffReading reading = readUnifiedDiff(text);
  ApplyPatchStats stats{{}, reading.counts.added, reading.counts.removed};
  // The set holds views of the paths inside `reading`, so the paths are copied out below; moving
  // them would change the text under the views. Sections for a, b and a give the files a, b.
  std::unordered_set<std::string_view> seen;
  for (const DiffFileSection& file : reading.files) {
    if (seen.insert(file.path).second) stats.files.push_back(file.path);
  }
  if (stats.files.empty()) {
    if (reading.counts.isZero()) return std::nullopt;
    // Counted lines without a file name still get an entry, which keeps `files` from being empty.
    stats.files.push_back("Diff");
  }
  return stats;
}

}  // namespace tandrel::chat
