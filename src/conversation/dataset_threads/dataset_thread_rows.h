#pragma once

// The rows a dataset-backed thread shows: the stored rows read from its
// table, the live rows built from agent messages while a turn runs, and the
// next sequence a live row gets. A stored row takes the place of the live
// row it covers: the live-row store refuses rows the stored rows already
// cover, and storing a table row removes the live rows it replaces.
//
// Every row is kept with its converted message and, for image generations,
// its correlation keys, indexed by the message's item id and by those keys:
// storing a row costs what the rows of its item cost, not a pass over the
// whole thread. The results are those of comparing every stored row with
// every live row.

#include "arrow/values.h"
#include "conversation/dataset_threads/dataset_chat_thread.h"
#include "core/timestamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tandrel::chat {

struct PendingAgentMessage;

// ---- The rules (each converts the rows it is given)

// The stored row takes the place of the live row.
[[nodiscard]] bool datasetRowReconcilesLiveRow(const DatasetThreadRow& stored, const DatasetThreadRow& live);
[[nodiscard]] bool datasetThreadMessageReconcilesLiveMessage(const DatasetThreadMessage& stored,
                                                             const DatasetThreadMessage& live);
[[nodiscard]] bool imageGenerationRowsReconcile(const DatasetThreadRow& stored, const DatasetThreadRow& live);
[[nodiscard]] bool isImageGenerationRow(const DatasetThreadRow& row);
// "item:…" and "call:…" keys of the row and of its image-generation message.
[[nodiscard]] std::set<std::string> imageGenerationCorrelationKeys(const DatasetThreadRow& row);
// "image:…" and "uri:…".
[[nodiscard]] std::set<std::string> datasetThreadImageReferenceKeys(const DatasetThreadImage& image);
[[nodiscard]] std::optional<std::string> normalizedImageGenerationStatus(const std::optional<std::string>& status);
[[nodiscard]] bool isImageGenerationFailedStatus(const std::optional<std::string>& status);
[[nodiscard]] bool isTerminalImageGenerationStatus(const std::optional<std::string>& status);
// The shown message already carries the pending turn's text and files.
[[nodiscard]] bool datasetThreadMessageContentMatchesPendingAgentMessage(const DatasetThreadMessage& message,
                                                                        const PendingAgentMessage& pending);
// Trimmed, without "room:///" and then one leading "/".
[[nodiscard]] std::string comparableThreadAttachmentPath(std::string_view url);

class DatasetThreadRows final {
public:
  struct Entry final {
    DatasetThreadRow row;
    std::optional<DatasetThreadMessage> message;
    bool imageGeneration = false;
    std::set<std::string> correlationKeys;
  };

  // Stores a table row under its row key unless it has no key or equals the
  // stored one; removes the live rows it replaces. Returns whether the
  // stored rows changed, and the keys of the removed live rows.
  struct StoreResult final {
    bool stored = false;
    std::vector<std::string> removedLiveRows;
  };
  StoreResult storeRow(DatasetThreadRow row);

  // Stores the live row {turn id, key, sequence, time, data} under `key`
  // unless the key is blank, a stored row covers it, a stored row has the
  // item and the row is not the agent's, or nothing changed. A new key takes
  // the next agent sequence; an existing one keeps its sequence and, for an
  // absent turn id, its turn.
  bool upsertAgentRow(ArrowValue data, std::string_view key, Timestamp time, const std::optional<std::string>& turnId);
  bool removeLiveRow(std::string_view key);

  [[nodiscard]] bool isReconciledByDatasetRows(const DatasetThreadRow& live) const;
  [[nodiscard]] bool datasetRowsContainItemId(std::string_view itemId) const;

  [[nodiscard]] const std::map<std::string, Entry>& storedRows() const { return stored_; }
  [[nodiscard]] const std::map<std::string, Entry>& liveRows() const { return live_; }
  [[nodiscard]] std::int64_t nextAgentSequence() const { return nextAgentSequence_; }
  void setNextAgentSequence(std::int64_t sequence) { nextAgentSequence_ = sequence; }
  // The highest sequence of the stored rows (none without stored rows).
  [[nodiscard]] std::optional<std::int64_t> highestStoredSequence() const { return highestStoredSequence_; }
  // Empties everything; the next agent sequence is 0 again.
  void clear();

  // The rule on two rows, converting each once.
  [[nodiscard]] static bool reconcilesRows(const DatasetThreadRow& stored, const DatasetThreadRow& live);

private:
  using Index = std::unordered_map<std::string, std::set<std::string>>;  // match key → row keys

  static Entry entryFor(DatasetThreadRow row);
  static bool reconciles(const Entry& stored, const Entry& live);
  static void addToIndexes(const std::string& key, const Entry& entry, Index& byItem, Index& byCorrelation);
  static void removeFromIndexes(const std::string& key, const Entry& entry, Index& byItem, Index& byCorrelation);
  // The keys of `rows` that may match `entry`: same message item id, or a
  // shared correlation key.
  static std::set<std::string> candidates(const Entry& entry, const Index& byItem, const Index& byCorrelation);

  std::map<std::string, Entry> stored_;
  std::map<std::string, Entry> live_;
  Index storedByItem_;
  Index storedByCorrelation_;
  Index liveByItem_;
  Index liveByCorrelation_;
  std::unordered_map<std::string, std::size_t> storedItemIds_;  // text form of "item_id" → rows
  std::optional<std::int64_t> highestStoredSequence_;
  std::int64_t nextAgentSequence_ = 0;
};

}  // namespace tandrel::chat
