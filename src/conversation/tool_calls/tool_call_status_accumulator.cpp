/*
 * Keeps the state of the running tool calls by item id and turns it into status snapshots.
 * Lifecycle messages enter through upsert and streamed text through appendDelta; both find or
 * create the call with track, change it, and return its snapshot. The snapshot is worked out anew
 * from the stored facts, so either kind of message may come first.
 */
#include "conversation/tool_calls/tool_call_status_accumulator.h"

#include "conversation/tool_calls/tool_call_summary_text.h"
#include "tandrel_agents/chat/chat_text.h"

namespace tandrel::chat {

ToolCallStatusSnapshot AccumulatedLiveToolCall::snapshot(const std::optional<std::string>& defaultLabel) const {
  const std::optional<std::string> name = name_ ? std::optional(lowercaseName(*name_)) : std::nullopt;
  const bool applyPatch = name == "apply_patch";
  const bool diffTool = name && name->starts_with("diff");
  const PatchTextFacts text = streamed_.facts();

  std::optional<ApplyPatchStatusInfo> info;
  // A call under another name is examined as a patch too, once its streamed text has a patch or
  // hunk marker.
  if (applyPatch || diffTool || (!text.blank && text.hasPatchOrHunkMarker)) {
    info = applyPatchStatusInfo(argumentsFacts_, text);
  }
  // A diff tool needs a diff text in its arguments or a status info to count as a patch;
  // apply_patch counts by name alone, even before any argument arrives.
  const bool patchLike = applyPatch || (diffTool && argumentsFacts_.diffValueHasText) || info.has_value();

  ToolCallStatusSnapshot snapshot;
  if (!patchLike) {
    snapshot.label = defaultLabel;
  } else if (info && info->path) {
    snapshot.label = "Editing " + *info->path;
  } else {
    snapshot.label = "Applying patch";
  }
  if (argumentBytes_ >= 1) snapshot.bytes = argumentBytes_;
  if (info && info->lineCounts) {
    snapshot.linesAdded = info->lineCounts->added;
    snapshot.linesRemoved = info->lineCounts->removed;
  }
  return snapshot;
}

const AccumulatedLiveToolCall* LiveToolCallAccumulator::operator[](std::string_view itemId) const {
  const auto it = calls_.find(itemId);
  return it == calls_.end() ? nullptr : &it->second;
}

// A blank id is tracked under the empty key, though totalBytes gives none for it. The reference
// stays valid while other calls are added, until this one is removed.
AccumulatedLiveToolCall& LiveToolCallAccumulator::track(std::string_view itemId) {
  const std::string_view key = chatTrimmedView(itemId);
  auto it = calls_.find(key);
  if (it == calls_.end()) it = calls_.emplace(std::string(key), AccumulatedLiveToolCall()).first;
  return it->second;
}

ToolCallStatusSnapshot LiveToolCallAccumulator::upsert(const Json* arguments,
                                                       const std::optional<std::string>& defaultLabel,
                                                       std::string_view itemId, std::string_view name) {
  AccumulatedLiveToolCall& call = track(itemId);
  if (const std::string_view trimmed = trimWhiteSpace(name); !trimmed.empty()) call.name_ = std::string(trimmed);
  // The store hands a call's own arguments back when a message has none.
  const bool own = call.arguments_ && arguments == &*call.arguments_;
  // Copying and reading the arguments again is skipped when they are already this call's own.
  // Anything but a map leaves the earlier arguments in place.
  if (arguments && arguments->is_object() && !own) {
    call.arguments_ = *arguments;
    call.argumentsFacts_ = patchArgumentsFacts(&*call.arguments_);
  }
  return call.snapshot(defaultLabel);
}

ToolCallStatusSnapshot LiveToolCallAccumulator::appendDelta(std::string_view delta,
                                                            const std::optional<std::string>& defaultLabel,
                                                            std::string_view itemId) {
  AccumulatedLiveToolCall& call = track(itemId);
  call.argumentBytes_ += std::int64_t(delta.size());
  call.streamed_.append(delta);
  return call.snapshot(defaultLabel);
}

// Unlike track, this does not trim the id, so callers pass it trimmed.
bool LiveToolCallAccumulator::remove(std::string_view itemId) {
  const auto it = calls_.find(itemId);
  if (it == calls_.end()) return false;
  calls_.erase(it);
  return true;
}

bool LiveToolCallAccumulator::hasSingleItem(std::string_view itemId) const {
  return calls_.size() == 1 && calls_.begin()->first == itemId;
}

std::optional<std::int64_t> LiveToolCallAccumulator::totalBytes(std::string_view itemId) const {
  const std::string_view key = chatTrimmedView(itemId);
  if (key.empty()) return std::nullopt;
  const auto* call = (*this)[key];
  if (!call || call->argumentBytes() <= 0) return std::nullopt;
  return call->argumentBytes();
}

}  // namespace tandrel::chat
