#pragma once

// The files and line counts of an edit, as the headlines of patch and diff
// tools show them: «Edited app.py (+3 -1)», «Edited 2 files (+5 -2)».

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

struct ApplyPatchStats final {
  // Never empty.
  std::vector<std::string> files;
  std::int64_t linesAdded = 0;
  std::int64_t linesRemoved = 0;

  bool operator==(const ApplyPatchStats&) const = default;
};

// A patch operation's path and the counts of its diff ({"operation":
// {"path", "diff"}}), else the statistics of the text under "patch" or
// "input"; none without either.
[[nodiscard]] std::optional<ApplyPatchStats> applyPatchStatsFromArguments(const Json& arguments);

// A patch envelope's file headers (every one, a file named twice counting
// twice) and the counts of all its lines; none without an envelope marker
// or without any file header.
[[nodiscard]] std::optional<ApplyPatchStats> applyPatchStats(std::string_view patch);

// A unified diff's files (each once, new paths; the old one for a deleted
// file) and the counts of all its lines; a diff with counted lines but no
// file names has the one file "Diff"; none with neither.
[[nodiscard]] std::optional<ApplyPatchStats> unifiedDiffStats(std::string_view diff);

}  // namespace tandrel::chat
