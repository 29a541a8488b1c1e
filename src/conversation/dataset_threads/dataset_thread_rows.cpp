/*
 * Keeps a thread's stored rows beside the live rows the agent has sent, and drops a live row once
 * stored rows cover it. Each row becomes an entry holding its decoded data, message, order key
 * and, for image generations, correlation keys; indexes by item id and correlation key narrow down
 * which pairs reconciles must compare. Rows that carry pieces of a stream are also folded into
 * whole messages, since a live message may match none of the pieces alone. storedRevision_ rises
 * with each change of the stored rows and tells the cached order and folded streams when to
 * rebuild. Live rows take sequence numbers after the stored ones.
 */
#include "conversation/dataset_threads/dataset_thread_rows.h"

#include "conversation/dataset_threads/dataset_thread_fold.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/elements/pending_agent_message.h"
#include "conversation/tool_calls/tool_call_summary_text.h"

#include <algorithm>

namespace tandrel::chat {
namespace {

constexpr std::string_view kImageGenerationTypes[] = {
    "tandrel.agent.image_generation.started", "tandrel.agent.image_generation.partial",
    "tandrel.agent.image_generation.completed", "tandrel.agent.image_generation.failed"};

bool isImageGenerationType(const std::optional<std::string>& type) {
  return type && std::ranges::find(kImageGenerationTypes, std::string_view(*type)) != std::end(kImageGenerationTypes);
}

// Whether the value's text form is `text`; a text is compared where it is.
bool rowsTextFormIs(const ArrowValue& value, std::string_view text) {
  if (value.kind() == ArrowValue::Kind::text) return value.text() == text;
  return textForm(value) == text;
}

// Either sign is enough: the kind "image_generation", or one of the four event types. Data that is
// missing counts as no image generation.
bool isImageGenerationData(const std::optional<ArrowValue>& data) {
  if (!data) return false;
  if (rowsTextFormIs(fieldOf(*data, "kind"), "image_generation")) return true;
  const auto& type = fieldOf(*data, "type");
  if (type.kind() == ArrowValue::Kind::text) {
    return std::ranges::find(kImageGenerationTypes, std::string_view(type.text())) != std::end(kImageGenerationTypes);
  }
  return isImageGenerationType(textForm(type));
}

// Values that are not text or are blank add nothing, so two rows that both lack an id do not match
// through it. The prefix keeps the sorts of id apart: a call id 7 becomes "call:7" and cannot meet
// "item:7".
void addKey(std::set<std::string>& keys, std::string_view prefix, const ArrowValue& value) {
  if (value.kind() != ArrowValue::Kind::text) return;
  const auto trimmed = trimWhiteSpace(value.text());
  if (!trimmed.empty()) keys.insert(std::string(prefix) + std::string(trimmed));
}

void addKey(std::set<std::string>& keys, std::string_view prefix, const std::optional<std::string>& value) {
  if (value) addKey(keys, prefix, ArrowValue(*value));
}

// Gathers the ids by which two image generation rows are known to be about the same image: the
// row's own item id, and the call, item and message ids in its data.
std::set<std::string> correlationKeysWith(const DatasetThreadRow& row, const std::optional<ArrowValue>& data) {
  std::set<std::string> keys;
  addKey(keys, "item:", row.itemId);
  if (!data) return keys;
  addKey(keys, "call:", fieldOf(*data, "call_id"));
  // An image event carries its ids at the top of the data; other rows are looked into one level
  // down, in their "message" map.
  const auto message = isImageGenerationType(textForm(fieldOf(*data, "type"))) ? data : mapValue(fieldOf(*data, "message"));
  if (message) {
    addKey(keys, "call:", fieldOf(*message, "call_id"));
    addKey(keys, "item:", fieldOf(*message, "item_id"));
    addKey(keys, "item:", fieldOf(*message, "message_id"));
  }
  return keys;
}

bool intersects(const std::set<std::string>& a, const std::set<std::string>& b) {
  return std::ranges::any_of(a, [&](const std::string& key) { return b.contains(key); });
}

std::optional<std::string> imageStatus(const DatasetThreadMessagePtr& message) {
  if (!message || !message->image) return std::nullopt;
  return message->image->status;
}

// The image rule, on rows whose conversions are known.
bool imageRowsReconcile(const DatasetThreadRows::Entry& stored, const DatasetThreadRows::Entry& live) {
  if (!stored.imageGeneration || !live.imageGeneration) return false;
  // One shared key is enough. A live row without keys cannot be tied to a stored row, so it stays.
  if (live.correlationKeys.empty() || !intersects(stored.correlationKeys, live.correlationKeys)) return false;
  // A finished live image may be replaced by a finished stored one, but not by a stored
  // "generating" row, which would take the result off the view again. A live row still in progress
  // gives way to a stored row of any status.
  if (isTerminalImageGenerationStatus(imageStatus(live.message))) {
    return isTerminalImageGenerationStatus(imageStatus(stored.message));
  }
  return true;
}

// Urls that come out empty are left out, so they neither match nor block a match.
std::vector<std::string> comparablePaths(const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (const auto& url : urls) {
    auto path = comparableThreadAttachmentPath(url);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

// Types without the prefix, and prefixed ones not in the table, are shown as rows of their own.
// "tandrel.agent.tool_call.started" is looked up as "tool_call.started" and, like
// "tool_call.in_progress", starts the tool call.
DatasetThreadFoldStep foldStepOf(std::string_view type) {
  using Step = DatasetThreadFoldStep;
  constexpr std::string_view prefix = "tandrel.agent.";
  if (!type.starts_with(prefix)) return Step::shown;
  static const std::unordered_map<std::string_view, Step> steps = {
      {"text_content.started", Step::textStarted},
      {"audio_transcription.started", Step::transcriptionStarted},
      {"reasoning_content.started", Step::reasoningStarted},
      {"text_content.delta", Step::textDelta},
      {"audio_transcription.delta", Step::transcriptionDelta},
      {"reasoning_content.delta", Step::reasoningDelta},
      {"text_content.ended", Step::textEnded},
      {"audio_transcription.completed", Step::transcriptionCompleted},
      {"reasoning_content.ended", Step::reasoningEnded},
      {"tool_call.pending", Step::toolCallPending},
      {"tool_call.in_progress", Step::toolCallStarted},
      {"tool_call.started", Step::toolCallStarted},
      {"tool_call.log_delta", Step::toolCallLogDelta},
      {"tool_call.arguments_delta", Step::toolCallArgumentsDelta},
      {"tool_call.ended", Step::toolCallEnded},
  };
  const auto found = steps.find(type.substr(prefix.size()));
  return found == steps.end() ? Step::shown : found->second;
}

// Keeps the row's data decoded, so that no later conversion (its key, its
// entry) decodes the text again; the data map, if any.
std::optional<ArrowValue> decodeRowData(DatasetThreadRow& row) {
  auto data = rowData(row);
  if (data) row.data = *data;
  return data;
}

}  // namespace

// Tells whether a stored message may take the place of a live one without losing what the user
// sees. It is not symmetric: the stored side may hold more than the live side, not less.
bool datasetThreadMessageReconcilesLiveMessage(const DatasetThreadMessage& stored, const DatasetThreadMessage& live) {
  if (stored.itemId != live.itemId || stored.kind != live.kind || stored.role != live.role) return false;
  if (!stored.image && !live.image) {
    // With files on the live message the files decide and the text is not compared. Stored [a, b]
    // covers live [a], but stored [a] does not cover live [a, b].
    if (!live.attachments.empty()) {
      std::set<std::string> storedPaths;
      for (const auto& attachment : stored.attachments) storedPaths.insert(comparableThreadAttachmentPath(attachment.url));
      return std::ranges::all_of(live.attachments, [&](const DatasetThreadAttachment& attachment) {
        return storedPaths.contains(comparableThreadAttachmentPath(attachment.url));
      });
    }
    // A live message without text has nothing to lose, so any stored text covers it.
    if (isBlank(live.text)) return true;
    return trimWhiteSpace(stored.text) == trimWhiteSpace(live.text);
  }
  if (!stored.image || !live.image) return false;
  // The same rule as for image rows: a finished live image is not traded for a stored one still in
  // progress.
  if (isTerminalImageGenerationStatus(live.image->status) && !isTerminalImageGenerationStatus(stored.image->status)) {
    return false;
  }
  const auto liveKeys = datasetThreadImageReferenceKeys(*live.image);
  // Where the live image names an id or uri, one of them must be shared; the statuses are compared
  // when it names neither.
  if (!liveKeys.empty()) return intersects(datasetThreadImageReferenceKeys(*stored.image), liveKeys);
  return normalizedImageGenerationStatus(stored.image->status) == normalizedImageGenerationStatus(live.image->status);
}

bool datasetRowReconcilesLiveRow(const DatasetThreadRow& stored, const DatasetThreadRow& live) {
  return DatasetThreadRows::reconcilesRows(stored, live);
}

bool imageGenerationRowsReconcile(const DatasetThreadRow& stored, const DatasetThreadRow& live) {
  // Tested first, so that rows of another sort are not converted to entries for nothing.
  if (!isImageGenerationRow(stored) || !isImageGenerationRow(live)) return false;
  return imageRowsReconcile(*DatasetThreadRows::entryFor(stored), *DatasetThreadRows::entryFor(live));
}

bool isImageGenerationRow(const DatasetThreadRow& row) { return isImageGenerationData(rowData(row)); }

std::set<std::string> imageGenerationCorrelationKeys(const DatasetThreadRow& row) {
  return correlationKeysWith(row, rowData(row));
}

// The image id and the uri are separate keys, so two images match when either is the same.
std::set<std::string> datasetThreadImageReferenceKeys(const DatasetThreadImage& image) {
  std::set<std::string> keys;
  addKey(keys, "image:", image.imageId);
  addKey(keys, "uri:", image.uri);
  return keys;
}

// A missing and a blank status are the same here, and " Completed " equals "completed". The status
// tests below go through this, so they accept any case and outer spaces.
std::optional<std::string> normalizedImageGenerationStatus(const std::optional<std::string>& status) {
  if (!status || isBlank(*status)) return std::nullopt;
  return lowercaseName(trimWhiteSpace(*status));
}

bool isImageGenerationFailedStatus(const std::optional<std::string>& status) {
  const auto normalized = normalizedImageGenerationStatus(status);
  return normalized == "failed" || normalized == "cancelled";
}

// The final statuses are "completed", "failed" and "cancelled". An unknown or missing status
// counts as not finished.
bool isTerminalImageGenerationStatus(const std::optional<std::string>& status) {
  return normalizedImageGenerationStatus(status) == "completed" || isImageGenerationFailedStatus(status);
}

bool datasetThreadMessageContentMatchesPendingAgentMessage(const DatasetThreadMessage& message,
                                                           const PendingAgentMessage& pending) {
  // A pending turn without text, such as one with files alone, puts no condition on the message's
  // text.
  if (!isBlank(pending.text) && trimWhiteSpace(message.text) != trimWhiteSpace(pending.text)) return false;
  std::vector<std::string> pendingUrls;
  for (const auto& attachment : pending.attachments) pendingUrls.push_back(attachment.url);
  const auto pendingPaths = comparablePaths(pendingUrls);
  // Without comparable files on the pending turn its text has decided, even if the message has
  // files.
  if (pendingPaths.empty()) return true;
  std::vector<std::string> messageUrls;
  for (const auto& attachment : message.attachments) messageUrls.push_back(attachment.url);
  // Number and order count here, unlike in the live message rule: pending [a, b] does not match a
  // message with [b, a].
  return comparablePaths(messageUrls) == pendingPaths;
}

std::string comparableThreadAttachmentPath(std::string_view url) {
  auto path = previewPath(trimWhiteSpace(url));
  // One leading slash is dropped, so that the same path written with and without it compares
  // equal.
  if (path.starts_with('/')) path.remove_prefix(1);
  return std::string(path);
}

bool isImageGenerationPendingStatus(const std::optional<std::string>& status) {
  const auto normalized = normalizedImageGenerationStatus(status);
  return normalized == "generating" || normalized == "in_progress" || normalized == "queued" ||
         normalized == "running" || normalized == "pending";
}

// Hides an image that has neither id nor uri unless its status explains the gap. "generating" or
// "failed" is still shown, while "completed" without a reference, or no status at all, is not.
bool shouldRenderDatasetThreadMessage(const DatasetThreadMessage& message) {
  if (!message.image) return true;
  const auto& image = *message.image;
  const bool unnamed = (!image.imageId || isBlank(*image.imageId)) && (!image.uri || isBlank(*image.uri));
  return !unnamed || isImageGenerationPendingStatus(image.status) || isImageGenerationFailedStatus(image.status);
}

// Takes the row by value because decoding replaces its data in place; a caller's row keeps its own
// form.
DatasetThreadRows::EntryPtr DatasetThreadRows::entryFor(DatasetThreadRow row) {
  const auto data = decodeRowData(row);
  return entryWithData(std::move(row), data);
}

// Builds everything later steps read from a row, once. `data` must be the decoded data of this
// same row; without it the entry has no type and no fold id.
DatasetThreadRows::EntryPtr DatasetThreadRows::entryWithData(DatasetThreadRow row, const std::optional<ArrowValue>& data) {
  auto entry = std::make_shared<Entry>();
  entry->imageGeneration = isImageGenerationData(data);
  // Correlation keys are made for image generations alone, as other rows are matched by the item
  // id of their message.
  if (entry->imageGeneration) entry->correlationKeys = correlationKeysWith(row, data);
  if (auto message = messageForRowWithData(row, data)) {
    entry->message = std::make_shared<const DatasetThreadMessage>(std::move(*message));
  }
  if (data) {
    entry->type = textForm(fieldOf(*data, "type")).value_or(std::string());
    entry->foldStep = foldStepOf(entry->type);
    // The fold id is worked out for stream pieces alone; shown rows do not need one.
    if (entry->foldStep != DatasetThreadFoldStep::shown) entry->foldId = datasetThreadContentItemId(*data, row, entry->type);
  }
  entry->order = DatasetThreadRowOrderKey::of(row);
  // The row is moved in last, since the message, the fold id and the order key are read from it
  // above.
  entry->row = std::move(row);
  return entry;
}

bool DatasetThreadRows::reconcilesRows(const DatasetThreadRow& stored, const DatasetThreadRow& live) {
  return reconciles(*entryFor(stored), *entryFor(live));
}

// Other rows reconcile through their messages, and a row without a message with nothing. Image
// generations must first pass the image rule, which also refuses a pair where one side is no image
// generation.
bool DatasetThreadRows::reconciles(const Entry& stored, const Entry& live) {
  if (!stored.imageGeneration && !live.imageGeneration) {
    if (!stored.message || !live.message) return false;
    return datasetThreadMessageReconcilesLiveMessage(*stored.message, *live.message);
  }
  if (!imageRowsReconcile(stored, live)) return false;
  // With no image on one of the sides there is nothing more to compare, and the shared correlation
  // key has settled it.
  if (!stored.message || !live.message || !stored.message->image || !live.message->image) return true;
  return datasetThreadMessageReconcilesLiveMessage(*stored.message, *live.message);
}

// Files an entry under each correlation key or under its message's item id. An entry with neither
// is in no index and so is not found as a candidate.
void DatasetThreadRows::addToIndexes(const std::string& key, const Entry& entry, Index& byItem, Index& byCorrelation) {
  if (entry.imageGeneration) {
    for (const auto& correlation : entry.correlationKeys) byCorrelation[correlation].insert(key);
  } else if (entry.message) {
    byItem[entry.message->itemId].insert(key);
  }
}

// Must mirror addToIndexes and be given the entry as it was filed; with changed keys the old ones
// would stay behind and point at a row that is gone.
void DatasetThreadRows::removeFromIndexes(const std::string& key, const Entry& entry, Index& byItem,
                                          Index& byCorrelation) {
  const auto drop = [&](Index& index, const std::string& match) {
    const auto found = index.find(match);
    if (found == index.end()) return;
    found->second.erase(key);
    // Empty sets are taken out, so the indexes do not grow with every id ever seen.
    if (found->second.empty()) index.erase(found);
  };
  if (entry.imageGeneration) {
    for (const auto& correlation : entry.correlationKeys) drop(byCorrelation, correlation);
  } else if (entry.message) {
    drop(byItem, entry.message->itemId);
  }
}

// Returns the rows worth comparing, not the matches: the caller still has to ask reconciles. The
// keys are copied into a set of its own, so one row reached through two correlation keys appears
// once.
std::set<std::string> DatasetThreadRows::candidates(const Entry& entry, const Index& byItem,
                                                    const Index& byCorrelation) {
  std::set<std::string> keys;
  const auto collect = [&](const Index& index, const std::string& match) {
    if (const auto found = index.find(match); found != index.end()) keys.insert(found->second.begin(), found->second.end());
  };
  // Rows of different sorts never reconcile: an image generation only with
  // one sharing a correlation key, anything else only with a message of the
  // same item id.
  if (entry.imageGeneration) {
    for (const auto& correlation : entry.correlationKeys) collect(byCorrelation, correlation);
  } else if (entry.message) {
    collect(byItem, entry.message->itemId);
  }
  return keys;
}

void DatasetThreadRows::indexStored(const std::string& key, const Entry& entry) {
  addToIndexes(key, entry, storedByItem_, storedByCorrelation_);
  if (entry.row.itemId.kind() == ArrowValue::Kind::text) {
    // A count rather than a flag, as several stored rows can have one item id: with two rows of
    // "m1", removing one leaves the id known.
    ++storedItemIds_[entry.row.itemId.text()];
  } else if (const auto itemId = textForm(entry.row.itemId)) {
    ++storedItemIds_[*itemId];
  }
  // Rows without a sequence do not touch the highest one. Removing a row does not lower it either;
  // installStoredRows starts it afresh.
  if (!entry.row.sequence.isNull()) {
    const auto sequence = intValue(entry.row.sequence);
    highestStoredSequence_ = std::max(highestStoredSequence_.value_or(sequence), sequence);
  }
}

// The key must not be stored already: the entry it replaced would stay in the indexes and the
// counts. storeRow removes the old one first.
void DatasetThreadRows::addStored(const std::string& key, EntryPtr entry) {
  indexStored(key, *entry);
  stored_.insert_or_assign(key, std::move(entry));
  ++storedRevision_;
}

void DatasetThreadRows::removeStored(RowMap::iterator found) {
  // The indexes and counts go first, because they are read from the entry that the erase lets go
  // of.
  removeFromIndexes(found->first, *found->second, storedByItem_, storedByCorrelation_);
  if (const auto itemId = textForm(found->second->row.itemId)) {
    if (--storedItemIds_[*itemId] == 0) storedItemIds_.erase(*itemId);
  }
  stored_.erase(found);
  ++storedRevision_;
}

// `stored` need not be in the stored rows yet; it may also be a folded stream. The keys of the
// live rows dropped are appended to `removed` when one is given.
void DatasetThreadRows::removeLiveRowsReconciledBy(const Entry& stored, std::vector<std::string>* removed) {
  std::vector<std::string> keys;
  for (const auto& liveKey : candidates(stored, liveByItem_, liveByCorrelation_)) {
    if (reconciles(stored, *live_.at(liveKey))) keys.push_back(liveKey);
  }
  for (const auto& liveKey : keys) removeLiveRow(liveKey);
  if (removed) removed->insert(removed->end(), keys.begin(), keys.end());
}

// Stores one row and reports which live rows it replaced. A row without a key or equal to the one
// stored changes nothing, so the caches stay valid. Streams are not folded here:
// reconcileLiveRowsWithStoredStreams does that part.
DatasetThreadRows::StoreResult DatasetThreadRows::storeRow(DatasetThreadRow row) {
  StoreResult result;
  const auto data = decodeRowData(row);
  const auto key = datasetThreadRowKeyWithData(row, data);
  if (!key) return result;
  auto entry = entryWithData(std::move(row), data);
  if (const auto existing = stored_.find(*key); existing != stored_.end()) {
    if (existing->second->row == entry->row) return result;
    removeStored(existing);
  }
  // The live rows are matched before the entry is moved into the map.
  removeLiveRowsReconciledBy(*entry, &result.removedLiveRows);
  addStored(*key, std::move(entry));
  result.stored = true;
  return result;
}

// Puts a batch into `map`, replacing rows of the same key, and drops the live rows they cover. The
// stored indexes, counts and revision are not touched here; installStoredRows makes them from a
// finished map. Returns whether any row was new or changed.
bool DatasetThreadRows::applyRowsToMap(std::vector<DatasetThreadRow> rows, RowMap& map,
                                       const std::function<void(const DatasetThreadRow&)>& onStored) {
  bool stored = false;
  bool streamed = false;
  for (auto& row : rows) {
    // The data is decoded once, here: the key, the entry and what the
    // entry is read for later all take the decoded map.
    const auto data = decodeRowData(row);
    auto key = datasetThreadRowKeyWithData(row, data);
    if (!key) continue;
    auto entry = entryWithData(std::move(row), data);
    // The place found serves three ends: telling whether the key is known, replacing its entry,
    // and hinting where a new one goes, which saves a second search.
    const auto existing = map.lower_bound(*key);
    const bool known = existing != map.end() && existing->first == *key;
    // An unchanged row is passed over before onStored, so the callback hears of new and changed
    // rows alone.
    if (known && existing->second->row == entry->row) continue;
    removeLiveRowsReconciledBy(*entry, nullptr);
    if (onStored) onStored(entry->row);
    streamed = streamed || entry->foldStep != DatasetThreadFoldStep::shown;
    if (known) {
      existing->second = std::move(entry);
    } else {
      map.emplace_hint(existing, std::move(*key), std::move(entry));
    }
    stored = true;
  }
  if (stored) {
    // Folding the map's streams again is a pass over every row stored so
    // far: done only when this batch brought a streamed row and there is a
    // live row it could replace (a first load holds the live rows back, and
    // installing its rows reconciles the folded streams once).
    if (streamed && !live_.empty()) {
      for (const auto& folded : foldedStreams(map)) removeLiveRowsReconciledBy(*folded, nullptr);
    }
    advanceNextAgentSequencePastDatasetRows();
    rebaseAgentRowsAfterDatasetRows();
  }
  return stored;
}

// Replaces all stored rows with those of a load and rebuilds what is derived from them. Live rows
// are left as they are.
void DatasetThreadRows::installStoredRows(RowMap rows) {
  // A row stored already under its key keeps its entry, and with it what
  // was made of it (its debug row and signature): a table read again
  // unchanged makes nothing again. (Both maps are in key order.)
  auto held = stored_.begin();
  // Both maps are walked side by side once: `held` moves forward to the first key not below the
  // current one and does not go back.
  for (auto& [key, entry] : rows) {
    while (held != stored_.end() && held->first < key) ++held;
    if (held == stored_.end()) break;
    if (held->first == key && held->second != entry && held->second->row == entry->row) entry = held->second;
  }
  // The load's map becomes the stored rows as it is; only the indexes are
  // made from it.
  stored_ = std::move(rows);
  // Everything indexStored adds to must be emptied first, or the old rows would be counted along
  // with the new.
  storedByItem_.clear();
  storedByCorrelation_.clear();
  storedItemIds_.clear();
  storedItemIds_.reserve(stored_.size());
  storedByItem_.reserve(stored_.size());
  highestStoredSequence_.reset();
  for (const auto& [key, entry] : stored_) indexStored(key, *entry);
  // Raised even when the rows are the same as before, so the order and the folded streams are
  // rebuilt at their next use.
  ++storedRevision_;
}

std::vector<DatasetThreadRows::EntryPtr> DatasetThreadRows::foldedStreams(const RowMap& rows) {
  std::vector<EntryPtr> streamed;
  for (const auto& [key, entry] : rows) {
    if (entry->foldStep != DatasetThreadFoldStep::shown) {
      streamed.push_back(entry);
    }
  }
  // The map is in key order, not in thread order, and folding needs the pieces in thread order.
  // Rows with equal order keys keep their key order.
  std::stable_sort(streamed.begin(), streamed.end(), [](const EntryPtr& a, const EntryPtr& b) { return a->order < b->order; });
  return foldedStreamsInOrder(streamed);
}

// Expects the rows sorted already. Each result joins the row messagesForRows paired with the
// folded message and that message, so it can be compared like a stored entry.
std::vector<DatasetThreadRows::EntryPtr> DatasetThreadRows::foldedStreamsInOrder(const std::vector<EntryPtr>& streamed) {
  std::vector<EntryPtr> out;
  if (streamed.empty()) return out;
  for (const auto& pair : messagesForRows(streamed)) {
    // A row that shows on its own is matched as itself already.
    if (!pair.message || pair.message == pair.row->message) continue;
    auto entry = std::make_shared<Entry>();
    entry->row = pair.row->row;
    entry->message = pair.message;
    entry->order = pair.row->order;
    entry->type = pair.row->type;
    out.push_back(std::move(entry));
  }
  return out;
}

const std::vector<DatasetThreadRows::EntryPtr>& DatasetThreadRows::storedRowsInOrder() const {
  // Sorted at the first call after a change and reused until the revision moves again. The
  // reference returned shows the new rows after such a rebuild.
  if (storedInOrderRevision_ != storedRevision_) {
    storedInOrderRevision_ = storedRevision_;
    storedInOrder_.clear();
    storedInOrder_.reserve(stored_.size());
    for (const auto& [key, entry] : stored_) storedInOrder_.push_back(entry);
    std::stable_sort(storedInOrder_.begin(), storedInOrder_.end(),
                     [](const EntryPtr& a, const EntryPtr& b) { return a->order < b->order; });
  }
  return storedInOrder_;
}

const std::vector<DatasetThreadRows::EntryPtr>& DatasetThreadRows::storedStreams() const {
  if (storedStreamsRevision_ != storedRevision_) {
    storedStreamsRevision_ = storedRevision_;
    // The streamed rows of the rows in order are in order.
    std::vector<EntryPtr> streamed;
    for (const auto& entry : storedRowsInOrder()) {
      if (entry->foldStep != DatasetThreadFoldStep::shown) streamed.push_back(entry);
    }
    storedStreams_ = foldedStreamsInOrder(streamed);
    storedStreamsByItem_.clear();
    // Positions are kept per item id, so a live message is compared with the streams of its own
    // item alone. Each folded entry has a message, since foldedStreamsInOrder skips those without.
    for (std::size_t i = 0; i < storedStreams_.size(); ++i) {
      storedStreamsByItem_[storedStreams_[i]->message->itemId].push_back(i);
    }
  }
  return storedStreams_;
}

void DatasetThreadRows::reconcileLiveRowsWithStoredStreams() {
  // Removing live rows leaves the stored revision alone, so the list being walked is not rebuilt
  // during the loop.
  for (const auto& folded : storedStreams()) removeLiveRowsReconciledBy(*folded, nullptr);
}

void DatasetThreadRows::advanceNextAgentSequencePastDatasetRows() {
  // With 7 stored and 5 next, the next live row gets 8. A counter already past the stored rows is
  // not moved back.
  if (highestStoredSequence_ && *highestStoredSequence_ >= nextAgentSequence_) {
    nextAgentSequence_ = *highestStoredSequence_ + 1;
  }
}

// Hidden rows do not count, so live rows need to follow what the user can see and no more. The
// result is -1 when no stored row is shown.
std::int64_t DatasetThreadRows::maxVisibleDatasetSequence() const {
  std::int64_t last = -1;
  for (const auto& [key, entry] : stored_) {
    if (entry->message && shouldRenderDatasetThreadMessage(*entry->message)) {
      last = std::max(last, intValue(entry->row.sequence));
    }
  }
  return last;
}

// Moves live rows that would sort among the stored ones to just after them, keeping their order.
// With the last shown row at 10 and live rows at 4 and 12, the first moves to 11, the second stays
// and the next agent sequence is at least 13.
bool DatasetThreadRows::rebaseAgentRowsAfterDatasetRows() {
  const auto last = maxVisibleDatasetSequence();
  if (last < 0 || live_.empty()) return false;
  // A sorted copy is walked, because replaceLive changes live_ during the loop.
  std::vector<std::pair<std::string, EntryPtr>> ordered(live_.begin(), live_.end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
  std::int64_t next = last + 1;
  bool renumbered = false;
  for (const auto& [key, entry] : ordered) {
    const auto itemId = textForm(entry->row.itemId);
    // A live row whose item is also stored keeps its sequence, and so its place beside that stored
    // row.
    if (!itemId || isBlank(*itemId) || datasetRowsContainItemId(*itemId)) continue;
    const auto sequence = intValue(entry->row.sequence);
    if (sequence <= last) {
      // Entries are shared by pointer, so the change is made on a copy. The sequence stands in
      // both the row and the order key and must change in both; the debug row belongs to the old
      // place and is dropped.
      auto moved = std::make_shared<Entry>(*entry);
      moved->row.sequence = ArrowValue(next);
      moved->order.sequence = next;
      moved->debugRow.reset();
      replaceLive(*itemId, std::move(moved));
      ++next;
      renumbered = true;
    } else if (sequence >= next) {
      next = sequence + 1;
    }
  }
  if (nextAgentSequence_ < next) nextAgentSequence_ = next;
  return renumbered;
}

// The old entry leaves the indexes before it is overwritten, since its correlation keys or item id
// may differ from the new one's.
void DatasetThreadRows::replaceLive(const std::string& key, EntryPtr entry) {
  if (const auto existing = live_.find(key); existing != live_.end()) {
    removeFromIndexes(key, *existing->second, liveByItem_, liveByCorrelation_);
    existing->second = std::move(entry);
    addToIndexes(key, *existing->second, liveByItem_, liveByCorrelation_);
    return;
  }
  const auto inserted = live_.emplace(key, std::move(entry)).first;
  addToIndexes(key, *inserted->second, liveByItem_, liveByCorrelation_);
}

// Adds or updates the live row of an item and returns whether anything changed. A blank key, an
// unchanged row and one the stored rows already cover are refused; a refusal leaves an earlier
// live row of that key in place.
bool DatasetThreadRows::upsertAgentRow(ArrowValue data, std::string_view key, Timestamp time,
                                       const std::optional<std::string>& turnId) {
  if (isBlank(key)) return false;
  const std::string itemId(key);
  const auto existing = live_.find(itemId);
  const bool known = existing != live_.end();
  DatasetThreadRow next;
  // An update without a turn id keeps the one known from before.
  next.turnId = turnId ? ArrowValue(*turnId) : known ? existing->second->row.turnId : ArrowValue();
  next.itemId = ArrowValue(itemId);
  next.timestamp = ArrowValue(time);
  next.data = std::move(data);
  // An updated row keeps its sequence, so a growing answer stays in its place in the thread.
  const bool keepsSequence = known && !existing->second->row.sequence.isNull();
  next.sequence = keepsSequence ? existing->second->row.sequence : ArrowValue(nextAgentSequence_);
  // Compared before the conversion to spare its cost, and again after it, because decoding can
  // turn data that came as text into the map the live row already holds.
  if (known && existing->second->row == next) return false;
  // Converted once: whether a stored row covers the row reads neither its
  // place, its time nor its turn, so the entry to store answers it.
  auto entry = entryFor(std::move(next));
  if (known && existing->second->row == entry->row) return false;
  if (isReconciledByDatasetRows(*entry)) return false;
  const auto& decoded = entry->row.data;
  const bool agentSide = decoded.kind() == ArrowValue::Kind::map &&
                         (textForm(fieldOf(decoded, "kind")) == "file" ||
                          textForm(fieldOf(decoded, "kind")) == "image_generation" ||
                          textForm(fieldOf(decoded, "role")) == "assistant");
  // For rows that are not the agent's, a stored row with the same item id is enough to refuse,
  // even if the contents differ. A file, an image generation or an assistant message is let
  // through here, as it may hold more than is stored so far.
  if (!agentSide && datasetRowsContainItemId(itemId)) return false;
  // Counted up after the last refusal, so refused rows use up no sequence number.
  if (!keepsSequence) ++nextAgentSequence_;
  replaceLive(itemId, std::move(entry));
  return true;
}

bool DatasetThreadRows::removeLiveRow(std::string_view key) {
  const auto found = live_.find(std::string(key));
  if (found == live_.end()) return false;
  // Taken out of the indexes first, while the entry and its keys can still be read.
  removeFromIndexes(found->first, *found->second, liveByItem_, liveByCorrelation_);
  live_.erase(found);
  return true;
}

bool DatasetThreadRows::isReconciledByDatasetRows(const DatasetThreadRow& live) const {
  return isReconciledByDatasetRows(*entryFor(live));
}

// Asks the single stored rows first and then the folded streams, where a message stored as many
// deltas is found whole. Image generations and rows without a message stop after the first part.
bool DatasetThreadRows::isReconciledByDatasetRows(const Entry& entry) const {
  for (const auto& storedKey : candidates(entry, storedByItem_, storedByCorrelation_)) {
    if (reconciles(*stored_.at(storedKey), entry)) return true;
  }
  if (entry.imageGeneration || !entry.message) return false;
  // Must come before the lookup below: this call rebuilds storedStreamsByItem_ when the stored
  // rows have changed, and the positions found belong to this list.
  const auto& streams = storedStreams();
  const auto found = storedStreamsByItem_.find(entry.message->itemId);
  if (found == storedStreamsByItem_.end()) return false;
  return std::ranges::any_of(found->second, [&](std::size_t i) { return reconciles(*streams[i], entry); });
}

// The id is trimmed before the lookup, and a blank one is contained in nothing.
bool DatasetThreadRows::datasetRowsContainItemId(std::string_view itemId) const {
  const auto trimmed = trimWhiteSpace(itemId);
  if (trimmed.empty()) return false;
  return storedItemIds_.contains(std::string(trimmed));
}

void DatasetThreadRows::clear() {
  // The revision goes on counting through the reset, so a number noted before the clear does not
  // come back to stand for other rows.
  const auto revision = storedRevision_;
  *this = DatasetThreadRows();
  storedRevision_ = revision + 1;
}

}  // namespace tandrel::chat
