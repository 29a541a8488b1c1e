#pragma once

// DatasetThreadStorageRepository: a thread list kept as a table of a room
// dataset, named by a "dataset://" reference. `open` creates the table when
// it does not exist (path, name, created_at, modified_at: UTF-8 strings, only
// path not nullable), watches it and completes at the end of the watch's
// initial snapshot; later changes arrive as deltas. A delete without rows
// whose predicate names no path ("path = '...'") re-reads the whole table.
//
// Re-reads may overlap: one that finishes after a newer one has started is
// dropped, so an older snapshot never replaces a newer one.
//
// Failures of `open`: the table's creation, a watch error before the
// snapshot ended, StateError "Dataset thread list watch closed before
// initial snapshot.". Later watch errors are reported as uncaught and change
// nothing; failed re-reads change nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "async/future.h"
#include "core/subscription.h"
#include "tandrel/datasets/datasets_records.h"
#include "tandrel_agents/thread_lists/thread_list_repository.h"

namespace tandrel {

class RoomClient;

class DatasetThreadStorageRepository : public ThreadStorageRepository {
 public:
  // Parses the reference (DatasetThreadListRef::parse errors). The room
  // client is not owned and must outlive the repository.
  DatasetThreadStorageRepository(std::string_view reference, RoomClient& room);
  ~DatasetThreadStorageRepository() override;

  [[nodiscard]] const DatasetThreadListRef& reference() const { return reference_; }

  [[nodiscard]] async::Task<void> open() override;
  [[nodiscard]] async::Task<void> close() override;

  // The path a delete predicate names: `path = '<p>'` (or double quotes,
  // any case, two single quotes read as one), else none.
  [[nodiscard]] static std::optional<std::string> threadPathFromDeletePredicate(
      const std::optional<std::string>& predicate);

 private:
  async::Task<void> ensureTable();
  // Whether the initial snapshot is complete.
  bool handleWatchEvent(const DatasetTableWatchEvent& event);
  void onWatchError(std::exception_ptr error);
  void onWatchDone();
  void startRefresh();
  async::Task<void> refreshEntries(std::uint64_t generation);

  RoomClient& room_;
  DatasetThreadListRef reference_;
  Subscription watch_;
  std::optional<async::Future<void>> runningRefresh_;
  std::uint64_t refreshGeneration_ = 0;
  std::optional<async::Completer<void>> opened_;
  bool initialSnapshotReady_ = false;
  bool closed_ = true;
  async::Lifetime lifetime_;
};

// The repository the thread list views use for "dataset://" references.
class DatasetThreadStorage final : public DatasetThreadStorageRepository {
 public:
  using DatasetThreadStorageRepository::DatasetThreadStorageRepository;
};

}  // namespace tandrel
