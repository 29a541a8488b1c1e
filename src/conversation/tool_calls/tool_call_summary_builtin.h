#pragma once

// The tailored headlines of the built-in tools: patches and diffs, room
// storage, datasets, date and time, web fetching, containers, chat threads
// and mail. The sentences are data (tables in the .cpp); a tool that no row
// knows gets the generic headline instead.

#include "conversation/tool_calls/tool_call_summary_headline.h"
#include "core/json.h"

#include <optional>
#include <string_view>

namespace tandrel::chat {

// The built-in headline of the call, none when no row finds one. A failed
// call reads «Failed: » and the headline it would have had, without counts.
[[nodiscard]] std::optional<ToolCallHeadline> friendlyBuiltinHeadline(const Json& arguments, std::string_view tool,
                                                                      std::string_view toolkit,
                                                                      ToolCallProgress progress);

// A sentence as a headline: the text trimmed; when its first ":" stands at
// one of the first 29 positions, the verb is the text up to and with the
// colon, else the first word; the label is the rest, trimmed. A blank text
// gives none.
[[nodiscard]] std::optional<ToolCallHeadline> headlineFromText(std::string_view text);

}  // namespace tandrel::chat
