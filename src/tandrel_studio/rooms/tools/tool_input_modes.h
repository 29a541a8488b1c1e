#pragma once

// How the tool dialogs read a tool's declared input and output: the labels
// of its content specs, which input modes it takes, the lines a user types
// for a streamed input, and the one-line summary under which every chunk
// enters the activity log. Plain functions of a tool's description.

#include "tandrel/room/toolkit_description.h"
#include "tandrel/wire/content.h"

#include <QString>

#include <optional>
#include <vector>

namespace tandrel::studio {

// The wire names of the types in order, joined by " | ".
[[nodiscard]] QString _toolContentTypesLabel(const std::vector<ToolContentType>& types);
// "not declared" without a spec; else "stream " or "single " and the types.
[[nodiscard]] QString _toolContentTypeLabel(const std::optional<ToolContentSpec>& spec);

// Without an input spec every mode and chunk is taken.
[[nodiscard]] bool _toolSupportsRequestMode(const ToolDescription& tool);
[[nodiscard]] bool _toolSupportsStreamMode(const ToolDescription& tool);
[[nodiscard]] bool _toolAllowsStreamChunk(const ToolDescription& tool, const Content& chunk);

// The chunks that the text's lines stand for: "empty", "text:" and the text,
// "json:" and an object, else the trimmed line as text; blank lines are
// skipped. FormatError "Invalid stream line N: …" for the first line that
// fails.
[[nodiscard]] std::vector<ContentPtr> _parseStreamInputChunks(const QString& text);
// The one chunk of `text`; FormatError when it holds none or several.
[[nodiscard]] ContentPtr _parseStreamInputChunk(const QString& text);

// The activity-log text of one content.
[[nodiscard]] QString _formatChunkSummary(const Content& content);

// The text without leading and trailing white space, Unicode's set.
[[nodiscard]] QString trimStreamLine(const QString& text);

}  // namespace tandrel::studio
