#pragma once

// The one-line headline a chat thread shows for an agent's tool call: what
// the call does or did, from its toolkit and tool names, its arguments, how
// many argument bytes have streamed in and whether it is pending, running,
// completed or failed. Shell tools are summarised through the command
// parser ("Explored" and the files read, listed and searched), a set of
// built-in tools get sentences of their own, everything else a generic verb
// and label. Pure; nothing fails; arguments of any shape are read leniently.

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::chat {

struct ToolCallHeadline final {
  // The leading words, shown emphasised; the "Explored" form holds several
  // lines here.
  std::string verb;
  std::string label;
  // A file whose type selects the highlighting of the entry's lines.
  std::optional<std::string> highlightPath;
  std::optional<std::int64_t> linesAdded;
  std::optional<std::int64_t> linesRemoved;

  // The verb; a space and the label when the label is not blank; then
  // " (+A -R)" with the counts that are set.
  [[nodiscard]] std::string text() const;
  bool operator==(const ToolCallHeadline&) const = default;
};

struct ToolCallProgress final {
  bool completed = false;
  bool failed = false;
  bool pending = false;
};

// `arguments` that are not a map count as none.
[[nodiscard]] ToolCallHeadline toolCallHeadline(std::int64_t argumentDeltaBytes, const Json& arguments,
                                                std::string_view tool, std::string_view toolkit,
                                                ToolCallProgress progress);

// The label of the generic and shell headlines: a shell tool's commands
// joined with " && ", else "TOOLKIT: TOOL" when the toolkit is named and
// differs from the tool, else the tool ("tool" when unnamed).
[[nodiscard]] std::string toolCallLabel(const Json& arguments, std::string_view tool, std::string_view toolkit);

// "TOOLKIT: TOOL", or "TOOL" when the toolkit is unnamed or the same, the
// tool being "tool" when unnamed.
[[nodiscard]] std::string toolCallRawLabel(std::string_view tool, std::string_view toolkit);

// While a call's arguments stream in (not done) and more than 100 bytes have
// arrived, the label ends with the byte count in brackets, «(2.0 KB)».
[[nodiscard]] ToolCallHeadline headlineWithArgumentDeltaBytes(ToolCallHeadline headline, std::int64_t bytes,
                                                              bool done);

// «512 B» below 1024, else one decimal of KB, MB or GB, the first unit in
// which the value is below 1024 (GB at most): «1.5 KB», «1024.0 KB» for
// 1048575. Halves round up.
[[nodiscard]] std::string formatByteCount(std::int64_t bytes);

}  // namespace tandrel::chat
