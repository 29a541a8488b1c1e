#pragma once

// What the feed of a dataset-backed thread shows of its message list:
// within each user turn the agent's intermediate work (tool calls,
// reasoning, commentary) folds into one detail group, drawn as a single
// line ("Worked for 1m 5s", or the first line of the latest commentary)
// until the user expands it; the user's messages, the final answer,
// images, attachments, errors and compaction notices stay rows of their
// own. The items are a pure function of the messages, the active turn, the
// expanded groups, the agent's name and the time.

#include "conversation/dataset_threads/dataset_chat_thread.h"
#include "core/timestamp.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandrel::chat {

struct DatasetThreadDetailGroupFeedItem final {
  // "details:" turn ":" item ":" microseconds of the first message.
  std::string key;
  std::vector<DatasetThreadMessagePtr> messages;  // in thread order, never empty
  std::string collapsedText;
  std::string authorName;  // may be empty
  Timestamp createdAt;
  bool expanded = false;
};
using DatasetThreadDetailGroupFeedItemPtr = std::shared_ptr<const DatasetThreadDetailGroupFeedItem>;

// A message row or a detail group.
struct DatasetThreadFeedItem final {
  DatasetThreadMessagePtr message;
  DatasetThreadDetailGroupFeedItemPtr detailGroup;

  [[nodiscard]] bool isDetailGroup() const { return detailGroup != nullptr; }
};

struct DatasetThreadFeedContext final {
  std::optional<std::string> activeTurnId;  // the status's
  const std::set<std::string>* expandedKeys = nullptr;
  std::optional<std::string> agentName;
  Timestamp now;  // the async clock's
};

[[nodiscard]] bool datasetThreadMessageCanRenderAsFinalAnswer(const DatasetThreadMessage& message);
[[nodiscard]] bool datasetThreadMessageIsFinalAgentMessage(const DatasetThreadMessage* message);
[[nodiscard]] bool datasetThreadMessageCanCollapseAsCommentary(const DatasetThreadMessage& message);
// Equal turn ids when both have one; true otherwise.
[[nodiscard]] bool messagesShareTurn(const DatasetThreadMessage& a, const DatasetThreadMessage& b);

// Whole seconds, negative as 0: "59s", "1m 1s", "1h", "1h 1m", "24h".
[[nodiscard]] std::string formatDetailGroupDuration(std::chrono::microseconds duration);
// The first line with something in it, trimmed.
[[nodiscard]] std::optional<std::string> firstNonEmptyLine(std::string_view text);
// Who a message row is from, for the author headers; none for a compaction
// notice.
[[nodiscard]] std::optional<std::string> datasetMessageParticipantKey(const DatasetThreadMessage& message,
                                                                      const std::optional<std::string>& agentName);
// Whether the message row at `index` shows an author header.
[[nodiscard]] bool shouldShowParticipantHeaderForFeedItem(const std::vector<DatasetThreadFeedItem>& items,
                                                          std::size_t index,
                                                          const std::optional<std::string>& agentName);

// A segment's group, `next` the first non-detail message after its first
// detail message (none without one).
[[nodiscard]] DatasetThreadDetailGroupFeedItem detailGroupForMessages(std::vector<DatasetThreadMessagePtr> messages,
                                                                      const DatasetThreadMessage* next,
                                                                      const DatasetThreadFeedContext& context);

[[nodiscard]] std::vector<DatasetThreadFeedItem> buildDatasetThreadFeedItems(
    const std::vector<DatasetThreadMessagePtr>& messages, const DatasetThreadFeedContext& context);

// The same items, each turn's built again only when its messages, its
// group's expansion or the active turn changed, or while it counts the time
// of the running turn.
class DatasetThreadFeed final {
public:
  [[nodiscard]] std::vector<DatasetThreadFeedItem> items(const std::vector<DatasetThreadMessagePtr>& messages,
                                                         const DatasetThreadFeedContext& context);

private:
  struct Segment {
    std::vector<DatasetThreadMessagePtr> messages;
    std::vector<DatasetThreadFeedItem> items;
    std::optional<std::string> groupKey;
    std::optional<std::string> groupTurnId;
    bool expanded = false;
    bool activeTurn = false;
    bool countsTime = false;
  };
  std::vector<Segment> segments_;
  std::optional<std::string> agentName_;
};

}  // namespace tandrel::chat
