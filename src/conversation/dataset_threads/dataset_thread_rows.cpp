#include "conversation/dataset_threads/dataset_thread_rows.h"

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

bool isImageGenerationData(const std::optional<ArrowValue>& data) {
  if (!data) return false;
  return textForm(fieldOf(*data, "kind")) == "image_generation" || isImageGenerationType(textForm(fieldOf(*data, "type")));
}

void addKey(std::set<std::string>& keys, std::string_view prefix, const ArrowValue& value) {
  if (value.kind() != ArrowValue::Kind::text) return;
  const auto trimmed = trimWhiteSpace(value.text());
  if (!trimmed.empty()) keys.insert(std::string(prefix) + std::string(trimmed));
}

void addKey(std::set<std::string>& keys, std::string_view prefix, const std::optional<std::string>& value) {
  if (value) addKey(keys, prefix, ArrowValue(*value));
}

std::set<std::string> correlationKeysWith(const DatasetThreadRow& row, const std::optional<ArrowValue>& data) {
  std::set<std::string> keys;
  addKey(keys, "item:", row.itemId);
  if (!data) return keys;
  addKey(keys, "call:", fieldOf(*data, "call_id"));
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

std::optional<std::string> imageStatus(const std::optional<DatasetThreadMessage>& message) {
  if (!message || !message->image) return std::nullopt;
  return message->image->status;
}

// The image rule, on rows whose conversions are known.
bool imageRowsReconcile(const DatasetThreadRows::Entry& stored, const DatasetThreadRows::Entry& live) {
  if (!stored.imageGeneration || !live.imageGeneration) return false;
  if (live.correlationKeys.empty() || !intersects(stored.correlationKeys, live.correlationKeys)) return false;
  if (isTerminalImageGenerationStatus(imageStatus(live.message))) {
    return isTerminalImageGenerationStatus(imageStatus(stored.message));
  }
  return true;
}

std::vector<std::string> comparablePaths(const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (const auto& url : urls) {
    auto path = comparableThreadAttachmentPath(url);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

bool datasetThreadMessageReconcilesLiveMessage(const DatasetThreadMessage& stored, const DatasetThreadMessage& live) {
  if (stored.itemId != live.itemId || stored.kind != live.kind || stored.role != live.role) return false;
  if (!stored.image && !live.image) {
    if (!live.attachments.empty()) {
      std::set<std::string> storedPaths;
      for (const auto& attachment : stored.attachments) storedPaths.insert(comparableThreadAttachmentPath(attachment.url));
      return std::ranges::all_of(live.attachments, [&](const DatasetThreadAttachment& attachment) {
        return storedPaths.contains(comparableThreadAttachmentPath(attachment.url));
      });
    }
    if (isBlank(live.text)) return true;
    return trimWhiteSpace(stored.text) == trimWhiteSpace(live.text);
  }
  if (!stored.image || !live.image) return false;
  if (isTerminalImageGenerationStatus(live.image->status) && !isTerminalImageGenerationStatus(stored.image->status)) {
    return false;
  }
  const auto liveKeys = datasetThreadImageReferenceKeys(*live.image);
  if (!liveKeys.empty()) return intersects(datasetThreadImageReferenceKeys(*stored.image), liveKeys);
  return normalizedImageGenerationStatus(stored.image->status) == normalizedImageGenerationStatus(live.image->status);
}

bool datasetRowReconcilesLiveRow(const DatasetThreadRow& stored, const DatasetThreadRow& live) {
  return DatasetThreadRows::reconcilesRows(stored, live);
}

bool imageGenerationRowsReconcile(const DatasetThreadRow& stored, const DatasetThreadRow& live) {
  if (!isImageGenerationRow(stored) || !isImageGenerationRow(live)) return false;
  DatasetThreadRows::Entry storedEntry{stored, messageForRow(stored), true, imageGenerationCorrelationKeys(stored)};
  DatasetThreadRows::Entry liveEntry{live, messageForRow(live), true, imageGenerationCorrelationKeys(live)};
  return imageRowsReconcile(storedEntry, liveEntry);
}

bool isImageGenerationRow(const DatasetThreadRow& row) { return isImageGenerationData(rowData(row)); }

std::set<std::string> imageGenerationCorrelationKeys(const DatasetThreadRow& row) {
  return correlationKeysWith(row, rowData(row));
}

std::set<std::string> datasetThreadImageReferenceKeys(const DatasetThreadImage& image) {
  std::set<std::string> keys;
  addKey(keys, "image:", image.imageId);
  addKey(keys, "uri:", image.uri);
  return keys;
}

std::optional<std::string> normalizedImageGenerationStatus(const std::optional<std::string>& status) {
  if (!status || isBlank(*status)) return std::nullopt;
  return lowercaseName(trimWhiteSpace(*status));
}

bool isImageGenerationFailedStatus(const std::optional<std::string>& status) {
  const auto normalized = normalizedImageGenerationStatus(status);
  return normalized == "failed" || normalized == "cancelled";
}

bool isTerminalImageGenerationStatus(const std::optional<std::string>& status) {
  return normalizedImageGenerationStatus(status) == "completed" || isImageGenerationFailedStatus(status);
}

bool datasetThreadMessageContentMatchesPendingAgentMessage(const DatasetThreadMessage& message,
                                                           const PendingAgentMessage& pending) {
  if (!isBlank(pending.text) && trimWhiteSpace(message.text) != trimWhiteSpace(pending.text)) return false;
  std::vector<std::string> pendingUrls;
  for (const auto& attachment : pending.attachments) pendingUrls.push_back(attachment.url);
  const auto pendingPaths = comparablePaths(pendingUrls);
  if (pendingPaths.empty()) return true;
  std::vector<std::string> messageUrls;
  for (const auto& attachment : message.attachments) messageUrls.push_back(attachment.url);
  return comparablePaths(messageUrls) == pendingPaths;
}

std::string comparableThreadAttachmentPath(std::string_view url) {
  auto path = previewPath(trimWhiteSpace(url));
  if (path.starts_with('/')) path.remove_prefix(1);
  return std::string(path);
}

DatasetThreadRows::Entry DatasetThreadRows::entryFor(DatasetThreadRow row) {
  // Keep the decoded data, so that no later conversion decodes it again.
  auto data = rowData(row);
  if (data) row.data = *data;
  Entry entry;
  entry.imageGeneration = isImageGenerationData(data);
  if (entry.imageGeneration) entry.correlationKeys = correlationKeysWith(row, data);
  entry.message = messageForRow(row);
  entry.row = std::move(row);
  return entry;
}

bool DatasetThreadRows::reconcilesRows(const DatasetThreadRow& stored, const DatasetThreadRow& live) {
  return reconciles(entryFor(stored), entryFor(live));
}

bool DatasetThreadRows::reconciles(const Entry& stored, const Entry& live) {
  if (!stored.imageGeneration && !live.imageGeneration) {
    if (!stored.message || !live.message) return false;
    return datasetThreadMessageReconcilesLiveMessage(*stored.message, *live.message);
  }
  if (!imageRowsReconcile(stored, live)) return false;
  if (!stored.message || !live.message || !stored.message->image || !live.message->image) return true;
  return datasetThreadMessageReconcilesLiveMessage(*stored.message, *live.message);
}

void DatasetThreadRows::addToIndexes(const std::string& key, const Entry& entry, Index& byItem, Index& byCorrelation) {
  if (entry.imageGeneration) {
    for (const auto& correlation : entry.correlationKeys) byCorrelation[correlation].insert(key);
  } else if (entry.message) {
    byItem[entry.message->itemId].insert(key);
  }
}

void DatasetThreadRows::removeFromIndexes(const std::string& key, const Entry& entry, Index& byItem,
                                          Index& byCorrelation) {
  const auto drop = [&](Index& index, const std::string& match) {
    const auto found = index.find(match);
    if (found == index.end()) return;
    found->second.erase(key);
    if (found->second.empty()) index.erase(found);
  };
  if (entry.imageGeneration) {
    for (const auto& correlation : entry.correlationKeys) drop(byCorrelation, correlation);
  } else if (entry.message) {
    drop(byItem, entry.message->itemId);
  }
}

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

DatasetThreadRows::StoreResult DatasetThreadRows::storeRow(DatasetThreadRow row) {
  StoreResult result;
  const auto key = datasetThreadRowKey(row);
  if (!key) return result;
  auto entry = entryFor(std::move(row));
  const auto existing = stored_.find(*key);
  if (existing != stored_.end()) {
    if (existing->second.row == entry.row) return result;
    removeFromIndexes(*key, existing->second, storedByItem_, storedByCorrelation_);
    if (const auto itemId = textForm(existing->second.row.itemId)) {
      if (--storedItemIds_[*itemId] == 0) storedItemIds_.erase(*itemId);
    }
    stored_.erase(existing);
  }
  addToIndexes(*key, entry, storedByItem_, storedByCorrelation_);
  if (const auto itemId = textForm(entry.row.itemId)) ++storedItemIds_[*itemId];
  if (!entry.row.sequence.isNull()) {
    const auto sequence = intValue(entry.row.sequence);
    highestStoredSequence_ = std::max(highestStoredSequence_.value_or(sequence), sequence);
  }
  for (const auto& liveKey : candidates(entry, liveByItem_, liveByCorrelation_)) {
    if (reconciles(entry, live_.at(liveKey))) result.removedLiveRows.push_back(liveKey);
  }
  for (const auto& liveKey : result.removedLiveRows) removeLiveRow(liveKey);
  stored_.emplace(*key, std::move(entry));
  result.stored = true;
  return result;
}

bool DatasetThreadRows::upsertAgentRow(ArrowValue data, std::string_view key, Timestamp time,
                                       const std::optional<std::string>& turnId) {
  if (isBlank(key)) return false;
  const std::string itemId(key);
  const ArrowValue turn = turnId ? ArrowValue(*turnId) : ArrowValue();
  if (isReconciledByDatasetRows({ArrowValue(itemId), {}, {}, turn, data})) return false;
  const auto decoded = mapValue(data);
  const bool agentSide = decoded && (textForm(fieldOf(*decoded, "kind")) == "file" ||
                                     textForm(fieldOf(*decoded, "kind")) == "image_generation" ||
                                     textForm(fieldOf(*decoded, "role")) == "assistant");
  if (!agentSide && datasetRowsContainItemId(itemId)) return false;

  const auto existing = live_.find(itemId);
  DatasetThreadRow next;
  next.turnId = turnId ? turn : existing != live_.end() ? existing->second.row.turnId : ArrowValue();
  next.itemId = ArrowValue(itemId);
  next.timestamp = ArrowValue(time);
  next.data = std::move(data);
  const bool keepsSequence = existing != live_.end() && !existing->second.row.sequence.isNull();
  next.sequence = keepsSequence ? existing->second.row.sequence : ArrowValue(nextAgentSequence_);
  auto entry = entryFor(std::move(next));
  if (existing != live_.end() && existing->second.row == entry.row) return false;
  if (!keepsSequence) ++nextAgentSequence_;
  if (existing != live_.end()) {
    removeFromIndexes(itemId, existing->second, liveByItem_, liveByCorrelation_);
    existing->second = std::move(entry);
    addToIndexes(itemId, existing->second, liveByItem_, liveByCorrelation_);
  } else {
    const auto inserted = live_.emplace(itemId, std::move(entry)).first;
    addToIndexes(itemId, inserted->second, liveByItem_, liveByCorrelation_);
  }
  return true;
}

bool DatasetThreadRows::removeLiveRow(std::string_view key) {
  const auto found = live_.find(std::string(key));
  if (found == live_.end()) return false;
  removeFromIndexes(found->first, found->second, liveByItem_, liveByCorrelation_);
  live_.erase(found);
  return true;
}

bool DatasetThreadRows::isReconciledByDatasetRows(const DatasetThreadRow& live) const {
  const auto entry = entryFor(live);
  for (const auto& storedKey : candidates(entry, storedByItem_, storedByCorrelation_)) {
    if (reconciles(stored_.at(storedKey), entry)) return true;
  }
  return false;
}

bool DatasetThreadRows::datasetRowsContainItemId(std::string_view itemId) const {
  const auto trimmed = trimWhiteSpace(itemId);
  if (trimmed.empty()) return false;
  return storedItemIds_.contains(std::string(trimmed));
}

void DatasetThreadRows::clear() { *this = DatasetThreadRows(); }

}  // namespace tandrel::chat
