#pragma once

// The message list of a dataset-backed thread, oldest first: the stored and
// the live rows merged by row key, ordered, folded (dataset_thread_fold.h),
// filtered and de-duplicated. A stored row meets a live row only under a
// key that is its item id (no sequence, no data type); a live tool call
// then fills in the arguments the stored row lacks.
//
// `datasetThreadMessages` computes the list from nothing. A
// `DatasetThreadMessageList` gives the same list while keeping the fold of
// the stored rows that sort before every live row: a live delta folds only
// the rows after them again.

#include "conversation/dataset_threads/dataset_thread_fold.h"
#include "conversation/dataset_threads/dataset_thread_rows.h"

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandrel::chat {

// The stored row, with what a live tool call has and it lacks: arguments,
// the argument text and the larger byte count.
[[nodiscard]] DatasetThreadRow mergeDatasetAndLiveRow(const DatasetThreadRow& stored, const DatasetThreadRow& live);
// "user:" and the item id for a user's message; else role, kind, the row's
// item id and its sequence joined with ":".
[[nodiscard]] std::string datasetThreadMessageDedupeKey(const DatasetThreadMessage& message,
                                                       const DatasetThreadRow& row);
// The first message with what it lacks taken from the second, and the
// earlier time; the first unchanged when kind or role differ.
[[nodiscard]] DatasetThreadMessage mergeDuplicateDatasetThreadMessage(const DatasetThreadMessage& first,
                                                                     const DatasetThreadMessage& second);

[[nodiscard]] std::vector<DatasetThreadMessagePtr> datasetThreadMessages(const DatasetThreadRows& rows);

class DatasetThreadMessageList final {
public:
  [[nodiscard]] std::vector<DatasetThreadMessagePtr> messages(const DatasetThreadRows& rows);

private:
  struct Deduplicated {
    std::vector<DatasetThreadMessagePtr> messages;
    std::unordered_map<std::string, std::size_t> at;  // key → position
  };
  struct MergedRow {
    DatasetThreadRows::EntryPtr stored;
    DatasetThreadRows::EntryPtr live;
    DatasetThreadRows::EntryPtr merged;
  };

  DatasetThreadRows::EntryPtr mergedEntry(const DatasetThreadRows::EntryPtr& stored,
                                          const DatasetThreadRows::EntryPtr& live, std::vector<MergedRow>& used);

  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t prefixRevision_ = kNone;
  std::size_t prefixLength_ = 0;
  DatasetThreadRowFold prefixFold_;
  Deduplicated prefix_;
  std::vector<MergedRow> mergedRows_;
};

}  // namespace tandrel::chat
