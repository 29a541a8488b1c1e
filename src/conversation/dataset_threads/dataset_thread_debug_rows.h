#pragma once

// Every row a dataset-backed thread knows, raw, for troubleshooting its
// agent: the stored rows of its table and the agent payloads it took live,
// in row order. A debug row's signature is the JSON text of the whole row;
// the list changes when the signatures do, and its owner hears of a change
// after the frame, never during a build.
//
// Secret answers never reach a debug row: a secret response's value and
// authorization code are dropped from either source before the row, its
// signature or its JSON form is made.

#include "arrow/values.h"
#include "async/frame_scheduler.h"
#include "async/lifetime.h"
#include "conversation/dataset_threads/dataset_thread_rows.h"
#include "core/json.h"
#include "core/timestamp.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::chat {

// The raw row of one agent payload, as the thread state records it.
struct DatasetThreadDebugRow final {
  std::optional<std::string> turnId;
  std::string itemId;
  std::string type;
  std::int64_t sequence = 0;
  Timestamp timestamp;
  ArrowValue data;
  // The debug row shown for it, made when first asked for.
  mutable std::shared_ptr<const DatasetChatDebugRow> shown;

  [[nodiscard]] bool operator==(const DatasetThreadDebugRow& other) const {
    return turnId == other.turnId && itemId == other.itemId && type == other.type && sequence == other.sequence &&
           timestamp == other.timestamp && data == other.data;
  }
};

struct DatasetChatDebugRow final {
  std::int64_t sequence = 0;
  std::optional<Timestamp> timestamp;  // none when the row's is not a time
  std::optional<std::string> itemId;
  std::optional<std::string> turnId;
  std::optional<std::string> type;
  ArrowValue row;   // the whole row
  ArrowValue data;  // its data map; empty when it has none

  // A debug row of a row map ({"item_id", "sequence", "timestamp", "turn_id",
  // "data", …}); secret answers redacted.
  [[nodiscard]] static DatasetChatDebugRow of(const ArrowValue& row);
  // The same of a table row's map {"item_id", "sequence", "timestamp",
  // "turn_id", "data"}, read from the row's fields.
  [[nodiscard]] static DatasetChatDebugRow ofStoredRow(const DatasetThreadRow& row);
  // The JSON text of the row, made when first asked for; equal signatures
  // are the same debug row.
  [[nodiscard]] const std::string& signature() const;

private:
  mutable std::optional<std::string> signature_;
  bool plainKeys_ = false;  // the row's keys are the stored row's five, in order
};
using DatasetChatDebugRowPtr = std::shared_ptr<const DatasetChatDebugRow>;

// The data's "type", else the type of its "message", else its "kind";
// trimmed, none when blank.
[[nodiscard]] std::optional<std::string> debugRowType(const ArrowValue& row);
// Times as ISO-8601 texts (with their microseconds), maps with text keys,
// anything else that is no JSON value as its text.
[[nodiscard]] Json debugJsonValue(const ArrowValue& value);
// The value with every secret response in it (itself, or nested) stripped
// of "value" and "authorization_code".
[[nodiscard]] ArrowValue withoutSecretValues(const ArrowValue& value);

[[nodiscard]] DatasetChatDebugRowPtr datasetChatDebugRow(const DatasetThreadRows::Entry& stored);
[[nodiscard]] DatasetChatDebugRowPtr datasetChatDebugRow(const DatasetThreadDebugRow& live);
// The stored rows and the raw agent rows, in row order.
[[nodiscard]] std::vector<DatasetChatDebugRowPtr> datasetChatDebugRows(
    const DatasetThreadRows& rows, const std::map<std::string, DatasetThreadDebugRow>& agentRows);

// The same list, the stored rows kept in order while they do not change.
class DatasetChatDebugRowList final {
public:
  [[nodiscard]] std::vector<DatasetChatDebugRowPtr> rows(const DatasetThreadRows& rows,
                                                         const std::map<std::string, DatasetThreadDebugRow>& agentRows);

private:
  struct Ordered {
    DatasetThreadRowOrderKey order;
    DatasetChatDebugRowPtr row;
  };
  struct Stored {
    DatasetThreadRows::EntryPtr entry;
    DatasetChatDebugRowPtr row;
  };
  std::uint64_t revision_ = std::numeric_limits<std::uint64_t>::max();
  std::vector<Stored> stored_;  // in row order
};

// Drops the raw agent rows that the stored row records: those of its
// message id, or, when it has a data type, those of its item id and type.
// Whether any was dropped.
bool removeReconciledAgentDebugRowsForDatasetRow(std::map<std::string, DatasetThreadDebugRow>& agentRows,
                                                 const DatasetThreadRow& stored);

// Tells the owner of a thread view that its debug rows changed: once per
// change of the signatures, after the frame, and only while this notifier
// (owned by the view) lives.
class DatasetChatDebugRowsNotifier final {
public:
  using Callback = std::function<void(const std::vector<DatasetChatDebugRowPtr>&)>;

  explicit DatasetChatDebugRowsNotifier(async::FrameScheduler& frames = async::FrameScheduler::instance())
      : frames_(frames) {}
  DatasetChatDebugRowsNotifier(const DatasetChatDebugRowsNotifier&) = delete;
  DatasetChatDebugRowsNotifier& operator=(const DatasetChatDebugRowsNotifier&) = delete;

  // Nothing without a callback, or when the rows sign as the ones last
  // delivered.
  void notifyDebugRowsChanged(const std::vector<DatasetChatDebugRowPtr>& rows, const Callback& callback);
  // The same, keeping the rows given rather than a copy of them.
  void notifyDebugRowsChanged(std::vector<DatasetChatDebugRowPtr>&& rows, const Callback& callback);

private:
  [[nodiscard]] bool signsAsLast(const std::vector<DatasetChatDebugRowPtr>& rows) const;
  void deliver(std::shared_ptr<const std::vector<DatasetChatDebugRowPtr>> rows, const Callback& callback);

  async::FrameScheduler& frames_;
  std::shared_ptr<const std::vector<DatasetChatDebugRowPtr>> last_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::chat
