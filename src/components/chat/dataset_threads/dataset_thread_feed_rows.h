#pragma once

// The rows of a dataset thread's message area, newest first, as the
// viewport lays them out from the bottom: gaps between items (38 px between
// two messages that are not tool calls, else 10), message rows keyed by
// item id, detail groups collapsed to one line (or expanded) keyed by group
// key, and below everything the pending turns the feed draws itself.

#include "conversation/dataset_threads/dataset_thread_feed.h"
#include "conversation/elements/pending_agent_message.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::chat {

inline constexpr int kDatasetMessageGap = 38;
inline constexpr int kDatasetToolCallGap = 10;

struct DatasetThreadFeedRow {
  enum class Kind { gap, message, detailLine, detailGroup, pending };
  Kind kind = Kind::gap;
  QString key;
  int height = 0;  // gaps
  DatasetThreadMessagePtr message;
  DatasetThreadDetailGroupFeedItemPtr group;
  PendingAgentMessage pending;
  bool showHeader = false;
};

// The feed draws the pending turn itself: never a steer or a new thread's
// turn; always while the agent has not applied it; else only while no
// message has its id.
[[nodiscard]] bool pendingDatasetMessageIsOptimisticallyRendered(const std::vector<DatasetThreadMessagePtr>& messages,
                                                                 const PendingAgentMessage& pending);

[[nodiscard]] std::vector<DatasetThreadFeedRow> buildDatasetThreadFeedRows(
    const std::vector<DatasetThreadFeedItem>& items, const std::vector<DatasetThreadMessagePtr>& messages,
    const std::vector<PendingAgentMessage>& pending, const std::optional<std::string>& agentName);

// Changes whenever what a row shows changes (the salt: what every row
// depends on besides its own content).
[[nodiscard]] std::uint64_t datasetThreadFeedRowRevision(const DatasetThreadFeedRow& row, std::uint64_t salt);
[[nodiscard]] std::uint64_t datasetThreadMessageFingerprint(const DatasetThreadMessage& message);

// The rows of `buildDatasetThreadFeedRows` with their revisions, kept from
// one build to the next: the rows of the items before the first one that
// changed (by address) are kept as they were, as a row's gap and header
// depend only on its item and the items before it. A streaming reply then
// costs its own rows, not the thread's.
class DatasetThreadFeedRowList final {
public:
  // Whether any row's key or revision changed, or the number of rows. The
  // items are kept for the next update's comparison.
  bool update(std::vector<DatasetThreadFeedItem> items, const std::vector<DatasetThreadMessagePtr>& messages,
              const std::vector<PendingAgentMessage>& pending, const std::optional<std::string>& agentName,
              std::uint64_t salt);
  void clear();

  [[nodiscard]] std::size_t size() const { return rows_.size(); }
  // Newest first, as `buildDatasetThreadFeedRows` hands them out.
  [[nodiscard]] const DatasetThreadFeedRow& row(std::size_t index) const { return rows_[rows_.size() - 1 - index]; }
  [[nodiscard]] std::uint64_t revision(std::size_t index) const { return revisions_[rows_.size() - 1 - index]; }
  // How many items' rows the last update kept.
  [[nodiscard]] std::size_t keptItems() const { return keptItems_; }

private:
  std::vector<DatasetThreadFeedItem> items_;
  // Oldest first: the items' rows, then the pending turns'.
  std::vector<DatasetThreadFeedRow> rows_;
  std::vector<std::uint64_t> revisions_;
  std::optional<std::string> agentName_;
  std::uint64_t salt_ = 0;
  std::size_t keptItems_ = 0;
};

}  // namespace tandrel::chat
