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

}  // namespace tandrel::chat
