/*
 * Builds up streamed text and file lists per item id from updates that arrive piece by piece. Each
 * change makes a new snapshot and puts it in the map in place of the old one, so a snapshot handed
 * out earlier keeps its contents. The append methods first run upsert, which creates the entry or
 * carries over what is known, and then add their piece. complete only marks an existing entry, and
 * a later upsert or append sets it back to in_progress. Ids are trimmed before each lookup.
 */
#include "components/chat/dataset_threads/agent_stream_accumulator.h"

#include "components/chat/tool_call_summary_text.h"

#include <algorithm>

namespace tandrel::chat {
namespace {

std::string key(std::string_view itemId) { return std::string(trimWhiteSpace(itemId)); }

}  // namespace

// Takes both increments and running totals: "Hel" then "lo" gives "Hello", and so does "Hel" then
// "Hello", since a delta that begins with the text so far replaces it.
std::string accumulateTextStreamDelta(std::string_view text, std::string_view delta) {
  if (delta.empty()) return std::string(text);
  if (text.empty()) return std::string(delta);
  if (delta.starts_with(text)) return std::string(delta);
  std::string joined;
  joined.reserve(text.size() + delta.size());
  joined.append(text);
  joined.append(delta);
  return joined;
}

// A blank value counts as missing, so it cannot wipe a known one: "  " over "t1" stays "t1", while
// " t2 " becomes "t2". The fallback is returned as it is, untrimmed.
std::optional<std::string> coalesceText(const std::optional<std::string>& preferred,
                                        const std::optional<std::string>& fallback) {
  if (preferred && !isBlank(*preferred)) return std::string(trimWhiteSpace(*preferred));
  return fallback;
}

TextStreamAccumulator::Snapshot TextStreamAccumulator::upsert(std::string_view itemId,
                                                              const std::optional<std::string>& turnId,
                                                              const Details& details) {
  auto id = key(itemId);
  // Keeps the old snapshot alive while the new one is built from it; null for a new id.
  const auto existing = find(id);
  auto next = std::make_shared<AccumulatedTextStream>();
  next->itemId = id;
  next->turnId = coalesceText(turnId, existing ? existing->turnId : std::nullopt);
  next->status = "in_progress";
  if (existing) next->text = existing->text;
  next->senderName = coalesceText(details.senderName, existing ? existing->senderName : std::nullopt);
  next->phase = coalesceText(details.phase, existing ? existing->phase : std::nullopt);
  Snapshot snapshot = std::move(next);
  streams_[std::move(id)] = snapshot;
  return snapshot;
}

// Stores twice: upsert settles the status and names, then a copy of that snapshot gets the longer
// text.
TextStreamAccumulator::Snapshot TextStreamAccumulator::appendDelta(std::string_view delta, std::string_view itemId,
                                                                   const std::optional<std::string>& senderName,
                                                                   const std::optional<std::string>& turnId,
                                                                   const std::optional<std::string>& phase) {
  const auto refreshed = upsert(itemId, turnId, {phase, senderName});
  auto next = std::make_shared<AccumulatedTextStream>(*refreshed);
  next->text = accumulateTextStreamDelta(refreshed->text, delta);
  Snapshot snapshot = std::move(next);
  streams_[snapshot->itemId] = snapshot;
  return snapshot;
}

TextStreamAccumulator::Snapshot TextStreamAccumulator::complete(std::string_view itemId) {
  const auto found = streams_.find(key(itemId));
  // An unknown id creates nothing; the caller gets null.
  if (found == streams_.end()) return nullptr;
  auto next = std::make_shared<AccumulatedTextStream>(*found->second);
  next->status = "completed";
  found->second = std::move(next);
  return found->second;
}

void TextStreamAccumulator::remove(std::string_view itemId) { streams_.erase(key(itemId)); }

TextStreamAccumulator::Snapshot TextStreamAccumulator::find(std::string_view itemId) const {
  const auto found = streams_.find(key(itemId));
  return found == streams_.end() ? nullptr : found->second;
}

FileStreamAccumulator::Snapshot FileStreamAccumulator::upsert(std::string_view itemId,
                                                              const std::optional<std::string>& turnId,
                                                              const std::optional<std::string>& senderName) {
  auto id = key(itemId);
  const auto existing = find(id);
  auto next = std::make_shared<AccumulatedFileStream>();
  next->itemId = id;
  next->turnId = coalesceText(turnId, existing ? existing->turnId : std::nullopt);
  next->status = "in_progress";
  // The list is shared with the previous snapshot, not copied, and a new entry gets an empty one
  // instead of null, which lets appendUrl read it unchecked.
  next->urls = existing ? existing->urls : std::make_shared<const std::vector<std::string>>();
  next->senderName = coalesceText(senderName, existing ? existing->senderName : std::nullopt);
  Snapshot snapshot = std::move(next);
  streams_[std::move(id)] = snapshot;
  return snapshot;
}

FileStreamAccumulator::Snapshot FileStreamAccumulator::appendUrl(std::string_view itemId,
                                                                 const std::optional<std::string>& senderName,
                                                                 const std::optional<std::string>& turnId,
                                                                 std::string_view url) {
  const auto refreshed = upsert(itemId, turnId, senderName);
  const auto trimmed = trimWhiteSpace(url);
  // A blank or repeated address adds nothing, but the refresh by upsert has already happened and
  // is what comes back. Since the address is trimmed first, " a.png" after "a.png" is a repeat.
  if (trimmed.empty() || std::ranges::find(*refreshed->urls, trimmed) != refreshed->urls->end()) return refreshed;
  auto next = std::make_shared<AccumulatedFileStream>(*refreshed);
  // The vector is copied because earlier snapshots still point at the old one.
  auto urls = std::make_shared<std::vector<std::string>>(*refreshed->urls);
  urls->emplace_back(trimmed);
  next->urls = std::move(urls);
  Snapshot snapshot = std::move(next);
  streams_[snapshot->itemId] = snapshot;
  return snapshot;
}

FileStreamAccumulator::Snapshot FileStreamAccumulator::complete(std::string_view itemId) {
  const auto found = streams_.find(key(itemId));
  if (found == streams_.end()) return nullptr;
  auto next = std::make_shared<AccumulatedFileStream>(*found->second);
  next->status = "completed";
  found->second = std::move(next);
  return found->second;
}

void FileStreamAccumulator::remove(std::string_view itemId) { streams_.erase(key(itemId)); }

FileStreamAccumulator::Snapshot FileStreamAccumulator::find(std::string_view itemId) const {
  const auto found = streams_.find(key(itemId));
  return found == streams_.end() ? nullptr : found->second;
}

}  // namespace tandrel::chat
