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
#include <functional>
#include <limits>
#include <map>
#include <memory>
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

// Shown in the feed: everything but an image that has neither id nor address
// and is neither pending nor failed.
[[nodiscard]] bool shouldRenderDatasetThreadMessage(const DatasetThreadMessage& message);
// "generating", "in_progress", "queued", "running" or "pending".
[[nodiscard]] bool isImageGenerationPendingStatus(const std::optional<std::string>& status);

struct DatasetChatDebugRow;

// What the fold does with a row, read once from its data's "type".
enum class DatasetThreadFoldStep : std::uint8_t {
  shown,  // the row's own message
  textStarted,
  transcriptionStarted,
  reasoningStarted,
  textDelta,
  transcriptionDelta,
  reasoningDelta,
  textEnded,
  transcriptionCompleted,
  reasoningEnded,
  toolCallPending,
  toolCallStarted,  // in progress or started
  toolCallLogDelta,
  toolCallArgumentsDelta,
  toolCallEnded,
};

class DatasetThreadRows final {
public:
  // One row with what every build reads of it, made once when the row is
  // stored: entries are shared and never change, so a cache may hold one and
  // compare entries by address.
  struct Entry final {
    DatasetThreadRow row;  // "data" decoded when it was JSON text
    DatasetThreadMessagePtr message;
    bool imageGeneration = false;
    std::set<std::string> correlationKeys;
    DatasetThreadRowOrderKey order;
    std::string type;  // the data's "type" as text, or empty
    DatasetThreadFoldStep foldStep = DatasetThreadFoldStep::shown;
    std::string foldId;  // the streamed item's id, for the steps that fold
    // The debug row, made when first asked for.
    mutable std::shared_ptr<const DatasetChatDebugRow> debugRow;
  };
  using EntryPtr = std::shared_ptr<const Entry>;
  // Row key → entry.
  using RowMap = std::map<std::string, EntryPtr>;

  [[nodiscard]] static EntryPtr entryFor(DatasetThreadRow row);

  // Stores a table row under its row key unless it has no key or equals the
  // stored one; removes the live rows it replaces. Returns whether the
  // stored rows changed, and the keys of the removed live rows.
  struct StoreResult final {
    bool stored = false;
    std::vector<std::string> removedLiveRows;
  };
  StoreResult storeRow(DatasetThreadRow row);

  // One batch of table rows stored into `map` (during a load the load's own
  // map, installed when the load completes): rows without a key or an item
  // id, and rows equal to the one stored under their key, are skipped; each
  // stored row removes the live rows it replaces and is handed to
  // `onStored`. When anything was stored, the next agent sequence moves past
  // the installed rows and the live rows are renumbered after them. Whether
  // anything was stored.
  bool applyRowsToMap(std::vector<DatasetThreadRow> rows, RowMap& map,
                      const std::function<void(const DatasetThreadRow&)>& onStored = {});
  // The rows of a completed load take the place of the stored rows.
  void installStoredRows(RowMap rows);
  // Removes the live rows that a stream the stored rows record raw (started,
  // delta and ended rows, a tool call's rows) takes the place of once its
  // rows fold into one message; `storeRow` leaves this to its caller, after
  // the last row.
  void reconcileLiveRowsWithStoredStreams();
  // The next agent sequence is above every installed row's.
  void advanceNextAgentSequencePastDatasetRows();
  // Live rows numbered at or below the last visible stored row follow it;
  // whether any was renumbered.
  bool rebaseAgentRowsAfterDatasetRows();
  // The highest sequence of a stored row the feed shows; -1 without one.
  [[nodiscard]] std::int64_t maxVisibleDatasetSequence() const;

  // Stores the live row {turn id, key, sequence, time, data} under `key`
  // unless the key is blank, a stored row covers it, a stored row has the
  // item and the row is not the agent's, or nothing changed. A new key takes
  // the next agent sequence; an existing one keeps its sequence and, for an
  // absent turn id, its turn.
  bool upsertAgentRow(ArrowValue data, std::string_view key, Timestamp time, const std::optional<std::string>& turnId);
  bool removeLiveRow(std::string_view key);

  [[nodiscard]] bool isReconciledByDatasetRows(const DatasetThreadRow& live) const;
  [[nodiscard]] bool datasetRowsContainItemId(std::string_view itemId) const;

  [[nodiscard]] const RowMap& storedRows() const { return stored_; }
  // The stored rows in row order, equal orders by key; sorted once per
  // change of the stored rows, for every view built from them.
  [[nodiscard]] const std::vector<EntryPtr>& storedRowsInOrder() const;
  // Item id → live row.
  [[nodiscard]] const RowMap& liveRows() const { return live_; }
  // Grows on every change of the stored rows.
  [[nodiscard]] std::uint64_t storedRevision() const { return storedRevision_; }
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

  static bool reconciles(const Entry& stored, const Entry& live);
  // `row.data` decoded, `data` its map.
  static EntryPtr entryWithData(DatasetThreadRow row, const std::optional<ArrowValue>& data);
  [[nodiscard]] bool isReconciledByDatasetRows(const Entry& live) const;
  void indexStored(const std::string& key, const Entry& entry);
  static void addToIndexes(const std::string& key, const Entry& entry, Index& byItem, Index& byCorrelation);
  static void removeFromIndexes(const std::string& key, const Entry& entry, Index& byItem, Index& byCorrelation);
  // The keys of `rows` that may match `entry`: same message item id, or a
  // shared correlation key.
  static std::set<std::string> candidates(const Entry& entry, const Index& byItem, const Index& byCorrelation);
  void addStored(const std::string& key, EntryPtr entry);
  void removeStored(RowMap::iterator found);
  void removeLiveRowsReconciledBy(const Entry& stored, std::vector<std::string>* removed);
  void replaceLive(const std::string& key, EntryPtr entry);
  // The messages the streams of `rows` fold into, each as an entry of its
  // last row.
  static std::vector<EntryPtr> foldedStreams(const RowMap& rows);
  static std::vector<EntryPtr> foldedStreamsInOrder(const std::vector<EntryPtr>& streamed);
  const std::vector<EntryPtr>& storedStreams() const;

  RowMap stored_;
  RowMap live_;
  Index storedByItem_;
  Index storedByCorrelation_;
  Index liveByItem_;
  Index liveByCorrelation_;
  std::unordered_map<std::string, std::size_t> storedItemIds_;  // text form of "item_id" → rows
  std::optional<std::int64_t> highestStoredSequence_;
  std::int64_t nextAgentSequence_ = 0;
  std::uint64_t storedRevision_ = 0;
  mutable std::vector<EntryPtr> storedInOrder_;
  mutable std::uint64_t storedInOrderRevision_ = std::numeric_limits<std::uint64_t>::max();
  // The folded streams of the stored rows, made again after a change.
  mutable std::vector<EntryPtr> storedStreams_;
  mutable std::unordered_map<std::string, std::vector<std::size_t>> storedStreamsByItem_;
  mutable std::uint64_t storedStreamsRevision_ = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace tandrel::chat
