#pragma once

// The running tool calls of one thread, for the thread's status row: each
// call's name, complete arguments and streamed argument text, turned into a
// label ("Applying patch", "Editing PATH", or the thread's status text), a
// byte count and, for patches, the lines added and removed.
//
// A call's snapshot is what its whole argument text gives, but the text is
// followed piece by piece (streamed_patch_text.h): a delta costs its own
// length, however long the text has grown, and the complete arguments are
// read once per lifecycle message that carries them.
//
// Item ids are trimmed as the thread status store trims them (ASCII blanks),
// so that its lookups and removals by the trimmed id find the call.

#include "conversation/tool_calls/apply_patch_status.h"
#include "conversation/tool_calls/streamed_patch_text.h"
#include "core/json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::chat {

struct ToolCallStatusSnapshot final {
  std::optional<std::string> label;
  // Absent below 1.
  std::optional<std::int64_t> bytes;
  // Both absent unless the call is a patch whose text gives counts.
  std::optional<std::int64_t> linesAdded;
  std::optional<std::int64_t> linesRemoved;

  bool operator==(const ToolCallStatusSnapshot&) const = default;
};

class AccumulatedLiveToolCall final {
public:
  // Trimmed, never blank.
  [[nodiscard]] const std::optional<std::string>& name() const { return name_; }
  // The complete arguments (a map) when a lifecycle message carried them.
  [[nodiscard]] const std::optional<Json>& arguments() const { return arguments_; }
  // Always "in_progress" while tracked.
  [[nodiscard]] static std::string_view status() { return "in_progress"; }
  // The UTF-8 length of all argument deltas.
  [[nodiscard]] std::int64_t argumentBytes() const { return argumentBytes_; }
  // All argument deltas joined in arrival order.
  [[nodiscard]] const std::string& argumentText() const { return streamed_.text(); }

  [[nodiscard]] ToolCallStatusSnapshot snapshot(const std::optional<std::string>& defaultLabel) const;

private:
  friend class LiveToolCallAccumulator;

  std::optional<std::string> name_;
  std::optional<Json> arguments_;
  PatchArgumentsFacts argumentsFacts_;
  std::int64_t argumentBytes_ = 0;
  StreamedPatchText streamed_;
};

class LiveToolCallAccumulator final {
public:
  // The call tracked under exactly this key, or nullptr.
  [[nodiscard]] const AccumulatedLiveToolCall* operator[](std::string_view itemId) const;

  // Tracks the call (created when missing), takes the trimmed name when it
  // is not blank and the arguments when given (a map; anything else counts
  // as none), and returns its snapshot.
  ToolCallStatusSnapshot upsert(const Json* arguments, const std::optional<std::string>& defaultLabel,
                                std::string_view itemId, std::string_view name);
  // Tracks the call (created when missing), adds the delta to its argument
  // text and its UTF-8 length to its byte count, and returns its snapshot.
  ToolCallStatusSnapshot appendDelta(std::string_view delta, const std::optional<std::string>& defaultLabel,
                                     std::string_view itemId);
  // Whether a call was tracked under exactly this key.
  bool remove(std::string_view itemId);

  // Exactly one call is tracked, under this key.
  [[nodiscard]] bool hasSingleItem(std::string_view itemId) const;
  // The byte count of the call under the trimmed id when above 0.
  [[nodiscard]] std::optional<std::int64_t> totalBytes(std::string_view itemId) const;
  [[nodiscard]] bool empty() const { return calls_.empty(); }
  [[nodiscard]] std::size_t size() const { return calls_.size(); }

private:
  AccumulatedLiveToolCall& track(std::string_view itemId);

  // Keyed, not ordered by arrival: no operation walks the calls.
  std::map<std::string, AccumulatedLiveToolCall, std::less<>> calls_;
};

}  // namespace tandrel::chat
