/*
 * Merges stored and live rows that share a key, sorts the rows, folds them into message and row
 * pairs and combines pairs with equal dedupe keys. One function does this from nothing. The list
 * class caches the fold and deduplicated messages of the stored rows ahead of any live or merged
 * row, then continues copies of both with the remaining rows. Both routes must keep the same
 * merge, sort and dedupe steps, or their lists would differ.
 */
#include "conversation/dataset_threads/dataset_thread_message_list.h"

#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/tool_calls/tool_call_summary_text.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace tandrel::chat {
namespace {

// Either mark is enough. A missing type reads as empty text, which has no such prefix.
bool isToolCallData(const ArrowValue& data) {
  return textForm(fieldOf(data, "kind")) == "tool_call" ||
         textForm(fieldOf(data, "type")).value_or(std::string()).starts_with("tandrel.agent.tool_call.");
}

bool isNonEmptyMap(const std::optional<ArrowValue>& value) { return value && !value->entries().empty(); }

// Only null counts as absent: an empty text or a zero in the stored row still wins. The result
// refers to one of the arguments, so copy it before they go away.
const ArrowValue& listFirstPresent(const ArrowValue& stored, const ArrowValue& live) {
  return stored.isNull() ? live : stored;
}

bool byRowOrder(const DatasetThreadRows::EntryPtr& a, const DatasetThreadRows::EntryPtr& b) {
  return a->order < b->order;
}

// Adds the pair's message under its key: a key seen before merges into the
// message it holds, which keeps its place.
void listDeduplicate(const DatasetThreadFoldedRow& pair, std::vector<DatasetThreadMessagePtr>& messages,
                     std::unordered_map<std::string, std::size_t>& at,
                     const std::unordered_map<std::string, std::size_t>* earlier = nullptr) {
  // Dropped before the key is registered, so a hidden message never takes a place that a later one
  // would merge into.
  if (!pair.message || !shouldRenderDatasetThreadMessage(*pair.message)) return;
  auto [found, added] = at.try_emplace(datasetThreadMessageDedupeKey(*pair.message, pair.row->row), messages.size());
  // The key is new to this map but may be known to the earlier one, which is only read. Its
  // positions are valid here because the message list began as a copy of the list they index.
  if (added && earlier) {
    if (const auto held = earlier->find(found->first); held != earlier->end()) {
      found->second = held->second;
      added = false;
    }
  }
  if (added) {
    messages.push_back(pair.message);
    return;
  }
  auto& held = messages[found->second];
  // Messages are shared with the cached prefix, so a merge puts a new object in this list's slot
  // and leaves the held one as it was.
  held = std::make_shared<const DatasetThreadMessage>(mergeDuplicateDatasetThreadMessage(*held, *pair.message));
}

}  // namespace

DatasetThreadRow mergeDatasetAndLiveRow(const DatasetThreadRow& stored, const DatasetThreadRow& live) {
  const auto storedData = rowData(stored);
  const auto liveData = rowData(live);
  if (!storedData || !liveData) return stored;
  if (!isToolCallData(*storedData) && !isToolCallData(*liveData)) return stored;

  ArrowMapBuilder builder;
  // Live entries go in first and stored ones over them, so live-only keys survive. An empty stored
  // value also covers a live one, which is why the argument fields are handled again below.
  for (const auto& entry : liveData->entries()) builder.set(entry.key, entry.value);
  for (const auto& entry : storedData->entries()) builder.set(entry.key, entry.value);
  auto data = builder.build();
  // Rebuilds the merged map with one field replaced. Later reads of it see the change; the stored
  // and live maps stay as they were.
  const auto setField = [&data](const char* key, ArrowValue value) {
    ArrowMapBuilder next;
    for (const auto& entry : data.entries()) next.set(entry.key, entry.value);
    next.set(ArrowValue(key), std::move(value));
    data = next.build();
  };

  const auto liveArguments = mapValue(fieldOf(*liveData, "arguments"));
  if (!isNonEmptyMap(mapValue(fieldOf(*storedData, "arguments"))) && isNonEmptyMap(liveArguments)) {
    setField("arguments", *liveArguments);
  }
  const auto storedText = textForm(fieldOf(*storedData, "argument_delta_text")).value_or(std::string());
  const auto liveText = textForm(fieldOf(*liveData, "argument_delta_text")).value_or(std::string());
  if (storedText.empty() && !liveText.empty()) {
    setField("argument_delta_text", ArrowValue(liveText));
    std::string tool;
    // Read from the merged map, so a stored tool name goes ahead of a live one under the same key.
    for (const auto* key : {"tool", "tool_name", "name"}) {
      if (auto text = textForm(fieldOf(data, key))) {
        tool = std::move(*text);
        break;
      }
    }
    // Taken after the step above, so the rebuild starts from the live arguments when the stored
    // row had none.
    const auto arguments = mapValue(fieldOf(data, "arguments"));
    auto rebuilt = toolArgumentsFromDeltaText(arguments.value_or(ArrowValue()), liveText, tool);
    if (rebuilt.kind() == ArrowValue::Kind::map) {
      setField("arguments", std::move(rebuilt));
    } else if (arguments) {
      setField("arguments", *arguments);
    }
  }
  // The count may only grow: 120 stored and 300 live give 300.
  const auto bytes = std::max(intValue(fieldOf(*storedData, "argument_delta_bytes")),
                              intValue(fieldOf(*liveData, "argument_delta_bytes")));
  if (bytes > 0) setField("argument_delta_bytes", ArrowValue(bytes));

  // The stored row's columns win; a column it does not have is the live
  // row's.
  DatasetThreadRow merged;
  merged.itemId = listFirstPresent(stored.itemId, live.itemId);
  merged.sequence = listFirstPresent(stored.sequence, live.sequence);
  merged.timestamp = listFirstPresent(stored.timestamp, live.timestamp);
  merged.turnId = listFirstPresent(stored.turnId, live.turnId);
  merged.data = std::move(data);
  return merged;
}

std::string datasetThreadMessageDedupeKey(const DatasetThreadMessage& message, const DatasetThreadRow& row) {
  // The sequence is left out, so rows that repeat a user's item under other sequences become one
  // message.
  if (message.role == "user") return "user:" + message.itemId;
  std::string key;
  key.reserve(message.role.size() + message.kind.size() + message.itemId.size() + 24);
  key += message.role;
  key += ':';
  key += message.kind;
  key += ':';
  // The row's item id goes ahead of the message's. An assistant message from row item m1 with
  // sequence 7 gets "assistant:message:m1:7"; without a sequence the key ends in the colon.
  if (row.itemId.kind() == ArrowValue::Kind::text) {
    key += row.itemId.text();
  } else {
    key += textForm(row.itemId).value_or(message.itemId);
  }
  key += ':';
  if (row.sequence.kind() == ArrowValue::Kind::integer) {
    char digits[24];
    key.append(digits, std::to_chars(std::begin(digits), std::end(digits), row.sequence.integer()).ptr);
  } else {
    key += textForm(row.sequence).value_or(std::string());
  }
  return key;
}

DatasetThreadMessage mergeDuplicateDatasetThreadMessage(const DatasetThreadMessage& first,
                                                        const DatasetThreadMessage& second) {
  // A user's key holds no kind, so two kinds can meet under one key; the second message is then
  // dropped.
  if (first.kind != second.kind || first.role != second.role) return first;
  DatasetThreadMessage merged = first;
  if (isBlank(first.text)) merged.text = second.text;
  if (first.attachments.empty()) merged.attachments = second.attachments;
  merged.createdAt = first.createdAt < second.createdAt ? first.createdAt : second.createdAt;
  if (!first.image) merged.image = second.image;
  if (!first.toolCallEntry) merged.toolCallEntry = second.toolCallEntry;
  if (!first.toolCallDetailEntry) merged.toolCallDetailEntry = second.toolCallDetailEntry;
  if (!first.senderName) merged.senderName = second.senderName;
  if (!first.phase) merged.phase = second.phase;
  if (!first.turnId) merged.turnId = second.turnId;
  if (first.diffBlocks.empty()) merged.diffBlocks = second.diffBlocks;
  return merged;
}

std::vector<DatasetThreadMessagePtr> datasetThreadMessages(const DatasetThreadRows& rows) {
  std::vector<DatasetThreadRows::EntryPtr> merged;
  std::unordered_map<std::string, std::size_t> at;
  // Live rows go in first, and a stored row of the same key replaces the live entry in place.
  for (const auto& [key, entry] : rows.liveRows()) {
    at.emplace(key, merged.size());
    merged.push_back(entry);
  }
  for (const auto& [key, entry] : rows.storedRows()) {
    if (const auto found = at.find(key); found != at.end()) {
      merged[found->second] = DatasetThreadRows::entryFor(mergeDatasetAndLiveRow(entry->row, merged[found->second]->row));
    } else {
      merged.push_back(entry);
    }
  }
  // Stable, so on equal order a live row stays ahead of a stored row that has no live partner.
  std::stable_sort(merged.begin(), merged.end(), byRowOrder);
  std::vector<DatasetThreadMessagePtr> messages;
  std::unordered_map<std::string, std::size_t> keys;
  for (const auto& pair : messagesForRows(merged)) listDeduplicate(pair, messages, keys);
  return messages;
}

// Entries are compared by pointer: the same pair gives the merged entry made in the last call,
// without merging again.
DatasetThreadRows::EntryPtr DatasetThreadMessageList::mergedEntry(const DatasetThreadRows::EntryPtr& stored,
                                                                  const DatasetThreadRows::EntryPtr& live,
                                                                  std::vector<MergedRow>& used) {
  for (const auto& row : mergedRows_) {
    if (row.stored == stored && row.live == live) {
      used.push_back(row);
      return row.merged;
    }
  }
  used.push_back({stored, live, DatasetThreadRows::entryFor(mergeDatasetAndLiveRow(stored->row, live->row))});
  return used.back().merged;
}

std::vector<DatasetThreadMessagePtr> DatasetThreadMessageList::messages(const DatasetThreadRows& rows) {
  const auto& sortedStored = rows.storedRowsInOrder();
  const auto& stored = rows.storedRows();

  // The live rows, a stored row of the same key merged into its live row.
  std::vector<DatasetThreadRows::EntryPtr> tail;
  std::unordered_set<const DatasetThreadRows::Entry*> merged;
  std::vector<MergedRow> used;
  for (const auto& [key, entry] : rows.liveRows()) {
    if (const auto found = stored.find(key); found != stored.end()) {
      merged.insert(found->second.get());
      tail.push_back(mergedEntry(found->second, entry, used));
    } else {
      tail.push_back(entry);
    }
  }
  // Keeps just the pairs used in this call, so the cache cannot outgrow the current live rows.
  mergedRows_ = std::move(used);

  // The stored rows before every live row fold the same whatever follows.
  // (Searched, not walked: the stored rows are sorted, the live ones few.)
  const auto firstAtOrAfter = [&sortedStored](const DatasetThreadRowOrderKey& order) {
    // With stored orders 1, 3, 3, 5 and a live order of 3 this gives 1, so stored rows that tie
    // with a live row are left out of the prefix.
    return std::size_t(std::lower_bound(sortedStored.begin(), sortedStored.end(), order,
                                        [](const DatasetThreadRows::EntryPtr& stored, const DatasetThreadRowOrderKey& key) {
                                          return stored->order < key;
                                        }) -
                       sortedStored.begin());
  };
  std::size_t length = sortedStored.size();
  const auto firstLive = std::min_element(tail.begin(), tail.end(), byRowOrder);
  if (firstLive != tail.end()) length = firstAtOrAfter((*firstLive)->order);
  // A merged stored row must stay out of the prefix, or it would be folded twice, alone and
  // merged. If it sits at position 4 and the first live row at 9, the prefix ends at 4.
  for (const auto* entry : merged) {
    // The merged stored row's place: among the rows of its order.
    std::size_t at = firstAtOrAfter(entry->order);
    while (at < length && sortedStored[at].get() != entry) ++at;
    length = std::min(length, at);
  }
  // The stored rows are known here only by revision and length, so the revision has to change
  // whenever their content does.
  if (prefixRevision_ != rows.storedRevision() || prefixLength_ != length) {
    prefixRevision_ = rows.storedRevision();
    prefixLength_ = length;
    prefixFold_ = DatasetThreadRowFold();
    prefix_ = Deduplicated();
    std::vector<DatasetThreadFoldedRow> pairs;
    pairs.reserve(length);
    // Not finished here: streams still open at the end of the prefix must be able to take deltas
    // from the tail.
    for (std::size_t i = 0; i < length; ++i) prefixFold_.add(sortedStored[i], pairs);
    prefix_.messages.reserve(pairs.size());
    prefix_.at.reserve(pairs.size());
    for (const auto& pair : pairs) listDeduplicate(pair, prefix_.messages, prefix_.at);
  }

  for (std::size_t i = length; i < sortedStored.size(); ++i) {
    if (merged.empty() || !merged.contains(sortedStored[i].get())) tail.push_back(sortedStored[i]);
  }
  std::stable_sort(tail.begin(), tail.end(), byRowOrder);
  // Continuing a copy leaves the cached fold at the end of the prefix for the next call.
  auto fold = prefixFold_;
  std::vector<DatasetThreadFoldedRow> pairs;
  for (const auto& entry : tail) fold.add(entry, pairs);
  fold.finish(pairs);

  auto messages = prefix_.messages;
  // Starts empty and gathers only the tail's keys, which saves copying the prefix's whole map at
  // each call.
  std::unordered_map<std::string, std::size_t> at;
  for (const auto& pair : pairs) listDeduplicate(pair, messages, at, &prefix_.at);
  return messages;
}

}  // namespace tandrel::chat
