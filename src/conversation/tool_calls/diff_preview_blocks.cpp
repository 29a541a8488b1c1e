/*
 * Chooses how a tool call's arguments become preview blocks. toolCallDiffPreviewBlocks sends diff
 * tool calls to the unified reader, tries the structured "operation" first for "apply_patch", and
 * gives everything else to the envelope reader. The counts shown come from the same pass that
 * split the text, or from diffLineCounts when there is just one known file.
 */
#include "conversation/tool_calls/diff_preview_blocks.h"

#include "conversation/tool_calls/diff_file_sections.h"
#include "conversation/tool_calls/tool_call_summary_arguments.h"
#include "conversation/tool_calls/tool_call_summary_text.h"

namespace tandrel::chat {

namespace {

DatasetDiffPreviewBlock blockOf(std::string path, std::string diff, const DiffLineCounts& counts) {
  return DatasetDiffPreviewBlock{std::move(path), std::move(diff), counts.added, counts.removed};
}

// The files that have a path and lines; the others show nothing.
std::vector<DatasetDiffPreviewBlock> blocksOf(DiffReading reading) {
  std::vector<DatasetDiffPreviewBlock> blocks;
  for (DiffFileSection& file : reading.files) {
    // A bare "*** Delete File: a" has no lines and so gives no block.
    if (file.path.empty() || file.lineCount == 0) continue;
    blocks.push_back(blockOf(std::move(file.path), std::move(file.diff), file.counts));
  }
  return blocks;
}

}  // namespace

bool isCodexDiffToolCall(std::string_view tool, std::string_view toolkit) {
  return lowercaseName(toolkit) == "codex" && lowercaseName(tool).starts_with("diff");
}

std::optional<DatasetDiffPreviewBlock> openAiPatchOperationPreviewBlock(const Json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  const auto operation = arguments.find("operation");
  if (operation == arguments.end() || !operation->is_object()) return std::nullopt;
  const auto path = nestedStringArgument(*operation, {"path"});
  const auto diff = nestedStringArgument(*operation, {"diff"});
  // Both are needed; without one the caller falls back to looking for a patch text.
  if (!path || !diff) return std::nullopt;
  return blockOf(std::string(*path), std::string(*diff), diffLineCounts(*diff));
}

std::vector<DatasetDiffPreviewBlock> applyPatchDiffPreviewBlocks(std::string_view text) {
  return blocksOf(readPatchEnvelope(text));
}

std::vector<DatasetDiffPreviewBlock> unifiedDiffPreviewBlocks(std::string_view text) {
  const std::string_view normalized = trimWhiteSpaceEnd(text);
  if (normalized.empty()) return {};
  DiffReading reading = readUnifiedDiff(normalized);
  // Copied now because the reading is moved away before the fallback needs its totals.
  const DiffLineCounts counts = reading.counts;
  std::vector<DatasetDiffPreviewBlock> blocks = blocksOf(std::move(reading));
  // A diff without file headers is still shown, as one block: "@@ -1 +1 @@", "-a", "+b" becomes
  // "Diff" with one line added and one removed.
  if (blocks.empty()) {
    std::string whole;
    whole.reserve(normalized.size());
    bool first = true;
    forEachLine(normalized, [&](std::string_view line) {
      if (!first) whole += '\n';
      whole += line;
      first = false;
    });
    blocks.push_back(blockOf("Diff", std::move(whole), counts));
  }
  return blocks;
}

std::vector<DatasetDiffPreviewBlock> toolCallDiffPreviewBlocks(const Json& arguments, std::string_view tool,
                                                               std::string_view toolkit) {
  if (!arguments.is_object()) return {};
  if (isCodexDiffToolCall(tool, toolkit)) {
    const auto diff = nestedStringArgument(arguments, {"diff"});
    return diff ? unifiedDiffPreviewBlocks(*diff) : std::vector<DatasetDiffPreviewBlock>{};
  }
  const bool applyPatch = lowercaseName(tool) == "apply_patch";
  if (applyPatch) {
    if (auto block = openAiPatchOperationPreviewBlock(arguments)) return {std::move(*block)};
  }
  const auto text = nestedStringArgument(arguments, {"patch", "input", "diff"});
  if (!text) return {};
  // Other tools get a preview only if their text carries an envelope marker. For "apply_patch"
  // readPatchEnvelope makes the same test and gives no files without one.
  if (!applyPatch && !containsPatchEnvelopeMarker(*text)) return {};
  return applyPatchDiffPreviewBlocks(*text);
}

}  // namespace tandrel::chat
