/*
 * Keeps the text and file URLs streamed for each item as immutable snapshots. An upsert merges new
 * details into the stored snapshot, and the append methods run it first and then extend a copy, so
 * a delta for an unknown item starts its stream. Completing changes only the status, and a later
 * upsert sets it back to in progress with the content kept.
 */
#include "conversation/dataset_threads/agent_stream_accumulator.h"

#include "conversation/tool_calls/tool_call_summary_text.h"

#include <algorithm>

namespace tandrel::chat {
namespace {

std::string key(std::string_view itemId) { return std::string(trimWhiteSpace(itemId)); }

}  // namespace

std::string accumulateTextStreamDelta(std::string_view text, std::string_view delta) {
  if (delta.empty()) return std::string(text);
  if (text.empty()) return std::string(delta);
  // Text "Hel" becomes "Hello" both from the cumulative delta "Hello", which replaces it, and from
  // the piece "lo", which is appended.
  if (delta.starts_with(text)) return std::string(delta);
  std::string joined;
  joined.reserve(text.size() + delta.size());
  joined.append(text);
  joined.append(delta);
  return joined;
}

std::optional<std::string> coalesceText(const std::optional<std::string>& preferred,
                                        const std::optional<std::string>& fallback) {
  // " Ann " gives "Ann", while a blank value gives the fallback, which is returned as it is,
  // untrimmed.
  if (preferred && !isBlank(*preferred)) return std::string(trimWhiteSpace(*preferred));
  return fallback;
}

template <class Stream>
auto StreamSnapshots<Stream>::complete(std::string_view itemId) -> Snapshot {
  const auto found = streams_.find(key(itemId));
  if (found == streams_.end()) return nullptr;
  // The stored snapshot may be held elsewhere, so a copy is changed and then takes its place in
  // the map.
  auto next = std::make_shared<Stream>(*found->second);
  next->status = "completed";
  found->second = std::move(next);
  return found->second;
}

template <class Stream>
void StreamSnapshots<Stream>::remove(std::string_view itemId) {
  streams_.erase(key(itemId));
}

template <class Stream>
auto StreamSnapshots<Stream>::find(std::string_view itemId) const -> Snapshot {
  const auto found = streams_.find(key(itemId));
  return found == streams_.end() ? nullptr : found->second;
}

template <class Stream>
auto StreamSnapshots<Stream>::store(std::shared_ptr<Stream> next) -> Snapshot {
  Snapshot snapshot = std::move(next);
  // The map key is the snapshot's own itemId, which must already be trimmed, as the upserts do;
  // otherwise find would miss it.
  streams_[snapshot->itemId] = snapshot;
  return snapshot;
}

// The member templates are defined in this file and the header declares these instances extern, so
// a new stream type needs its own line here and there.
template class StreamSnapshots<AccumulatedTextStream>;
template class StreamSnapshots<AccumulatedFileStream>;

TextStreamAccumulator::Snapshot TextStreamAccumulator::upsert(std::string_view itemId,
                                                              const std::optional<std::string>& turnId,
                                                              const Details& details) {
  const auto existing = find(itemId);
  auto next = std::make_shared<AccumulatedTextStream>();
  next->itemId = key(itemId);
  next->turnId = coalesceText(turnId, existing ? existing->turnId : std::nullopt);
  next->status = "in_progress";
  // The text is carried over untrimmed, since blanks at its edges may separate it from the next
  // delta.
  if (existing) next->text = existing->text;
  next->senderName = coalesceText(details.senderName, existing ? existing->senderName : std::nullopt);
  next->phase = coalesceText(details.phase, existing ? existing->phase : std::nullopt);
  return store(std::move(next));
}

TextStreamAccumulator::Snapshot TextStreamAccumulator::appendDelta(std::string_view delta, std::string_view itemId,
                                                                   const std::optional<std::string>& senderName,
                                                                   const std::optional<std::string>& turnId,
                                                                   const std::optional<std::string>& phase) {
  // Details is filled by position, phase before senderName. Both have the same type, so swapping
  // them would still compile.
  const auto refreshed = upsert(itemId, turnId, {phase, senderName});
  auto next = std::make_shared<AccumulatedTextStream>(*refreshed);
  next->text = accumulateTextStreamDelta(refreshed->text, delta);
  return store(std::move(next));
}

FileStreamAccumulator::Snapshot FileStreamAccumulator::upsert(std::string_view itemId,
                                                              const std::optional<std::string>& turnId,
                                                              const std::optional<std::string>& senderName) {
  const auto existing = find(itemId);
  auto next = std::make_shared<AccumulatedFileStream>();
  next->itemId = key(itemId);
  next->turnId = coalesceText(turnId, existing ? existing->turnId : std::nullopt);
  next->status = "in_progress";
  // A new stream gets an empty list, never null, because appendUrl dereferences it unchecked. An
  // existing list is shared, not copied.
  next->urls = existing ? existing->urls : std::make_shared<const std::vector<std::string>>();
  next->senderName = coalesceText(senderName, existing ? existing->senderName : std::nullopt);
  return store(std::move(next));
}

FileStreamAccumulator::Snapshot FileStreamAccumulator::appendUrl(std::string_view itemId,
                                                                 const std::optional<std::string>& senderName,
                                                                 const std::optional<std::string>& turnId,
                                                                 std::string_view url) {
  const auto refreshed = upsert(itemId, turnId, senderName);
  const auto trimmed = trimWhiteSpace(url);
  // A blank or already known URL still leaves the refreshed snapshot stored, with its status in
  // progress again.
  if (trimmed.empty() || std::ranges::find(*refreshed->urls, trimmed) != refreshed->urls->end()) return refreshed;
  auto next = std::make_shared<AccumulatedFileStream>(*refreshed);
  // Earlier snapshots share the old list, so the URL is added to a copy.
  auto urls = std::make_shared<std::vector<std::string>>(*refreshed->urls);
  urls->emplace_back(trimmed);
  next->urls = std::move(urls);
  return store(std::move(next));
}

}  // namespace tandrel::chat
