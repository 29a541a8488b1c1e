#pragma once

// Streamed rows folded into messages. Agents record the raw events of what
// they stream: a text, transcription or reasoning stream as a started row,
// delta rows and an ended (or completed) row; a tool call as pending,
// in-progress or started rows, argument and log deltas and an ended row.
// One pass over rows in row order gives one message per streamed item and
// per finished tool call; streams that have not ended are shown with the
// text received so far, after everything else.
//
// The fold is a value: a caller may keep the fold of a prefix of the rows
// (the stored history) and continue a copy of it with the rows after it,
// with the result of folding all rows at once.

#include "conversation/dataset_threads/dataset_chat_thread.h"
#include "conversation/dataset_threads/dataset_thread_rows.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tandrel::chat {

// One open text, transcription or reasoning stream.
struct DatasetTextContentState final {
  std::string itemId;
  std::string kind;  // "message" or "reasoning"
  std::string role;  // "assistant" or "user"
  Timestamp createdAt;
  std::string text;
  std::optional<std::string> senderName;
  std::optional<std::string> phase;
  std::optional<std::string> turnId;
  DatasetThreadRows::EntryPtr lastRow;

  // `data` is the row's data map (an empty map when it has none).
  [[nodiscard]] static DatasetTextContentState fromPayload(std::string kind, const ArrowValue& data, std::string role,
                                                           const DatasetThreadRows::EntryPtr& row);
  void appendDelta(const ArrowValue& data, const DatasetThreadRows::EntryPtr& row);
  [[nodiscard]] DatasetThreadMessagePtr complete(const ArrowValue& data, const DatasetThreadRows::EntryPtr& row);
  // None while the text is blank.
  [[nodiscard]] DatasetThreadMessagePtr toMessage() const;
};

// A row and the message it stands for (none: the row shows nothing).
struct DatasetThreadFoldedRow final {
  DatasetThreadMessagePtr message;
  DatasetThreadRows::EntryPtr row;
};

class DatasetThreadRowFold final {
public:
  // Folds the next row, appending the pair it produces, if any.
  void add(const DatasetThreadRows::EntryPtr& row, std::vector<DatasetThreadFoldedRow>& out);
  // The pairs of the streams still open: text streams in the order they
  // opened, then reasoning streams.
  void finish(std::vector<DatasetThreadFoldedRow>& out) const;

private:
  // Open streams in the order they opened, found by id; a stream opened
  // again under its id keeps its place. Shared by the copies of a fold and
  // copied before a copy writes to it: a fold of a long history (a thousand
  // calls never ended) is continued at every live delta.
  template <class State>
  class OpenStreams final {
  public:
    // Null when the id is not open; else the state, this fold's own.
    State* find(const std::string& id);
    void put(const std::string& id, State state);
    std::optional<State> take(const std::string& id);
    // The open states in the order they opened.
    template <class Visit>
    void forEach(Visit&& visit) const {
      for (const auto& item : open_->items) {
        if (item) visit(item->second);
      }
    }

  private:
    struct Open {
      std::vector<std::optional<std::pair<std::string, State>>> items;  // none: taken
      std::unordered_map<std::string, std::size_t> at;                   // id → position
    };
    Open& own();

    std::shared_ptr<const Open> open_ = std::make_shared<Open>();
  };
  struct RecordedArguments {
    std::int64_t bytes = 0;
    std::string text;
  };

  void openToolCall(const ArrowValue& data, const DatasetThreadRows::EntryPtr& row, const std::string& id,
                    bool updatesOpenCall);

  OpenStreams<DatasetTextContentState> textStreams_;
  OpenStreams<DatasetTextContentState> reasoningStreams_;
  OpenStreams<DatasetToolCallState> toolCalls_;
  // Shared by the copies of a fold, copied before a copy writes to it: a
  // fold of a long history is continued at every live delta.
  using RecordedArgumentsById = std::unordered_map<std::string, RecordedArguments>;
  // Never made const: the one holder may write to it.
  std::shared_ptr<const RecordedArgumentsById> recordedArguments_ = std::make_shared<RecordedArgumentsById>();
};

// Every row folded, in the given order.
[[nodiscard]] std::vector<DatasetThreadFoldedRow> messagesForRows(const std::vector<DatasetThreadRows::EntryPtr>& rows);
[[nodiscard]] std::vector<DatasetThreadFoldedRow> messagesForRows(std::vector<DatasetThreadRow> rows);

}  // namespace tandrel::chat
