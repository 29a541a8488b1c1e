#pragma once

// The preview blocks of the files a tool call changed, as a dataset-backed
// thread shows them under the call: one per file, with its path, its added
// and removed line counts and its diff lines. Read from the call's
// arguments: a patch envelope ("apply_patch", or any text argument holding
// one), a patch operation ({"operation": {"path", "diff"}}) or the unified
// diff of the "codex" toolkit's diff tools. Nothing fails: arguments of
// other shapes give no blocks.

#include "conversation/tool_calls/diff_line_counts.h"
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

struct DatasetDiffPreviewBlock final {
  // The file's path, or "Diff" for a diff that names no file.
  std::string path;
  std::string diff;
  std::int64_t linesAdded = 0;
  std::int64_t linesRemoved = 0;

  bool operator==(const DatasetDiffPreviewBlock&) const = default;
};

// The blocks of a tool call; `arguments` that are not a map give none.
[[nodiscard]] std::vector<DatasetDiffPreviewBlock> toolCallDiffPreviewBlocks(const Json& arguments,
                                                                             std::string_view tool,
                                                                             std::string_view toolkit);

// Toolkit "codex" and a tool whose name begins with "diff" (both trimmed,
// in any case).
[[nodiscard]] bool isCodexDiffToolCall(std::string_view tool, std::string_view toolkit);

// The block of an "operation" map holding both a "path" and a "diff" (the
// diff kept as it is), else none.
[[nodiscard]] std::optional<DatasetDiffPreviewBlock> openAiPatchOperationPreviewBlock(const Json& arguments);

// One block per file header of a patch envelope that has lines; an
// envelope without file headers, or a text without envelope markers, gives
// none.
[[nodiscard]] std::vector<DatasetDiffPreviewBlock> applyPatchDiffPreviewBlocks(std::string_view text);

// One block per file of a unified diff; a diff naming no file gives one
// block "Diff" with the whole text (less trailing white space), a blank
// text none.
[[nodiscard]] std::vector<DatasetDiffPreviewBlock> unifiedDiffPreviewBlocks(std::string_view text);

}  // namespace tandrel::chat
