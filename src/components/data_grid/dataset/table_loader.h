#pragma once

// The load behind the dataset table view: a room dataset table (table mode)
// or the result of an SQL text (SQL mode), read through the room's datasets
// client into the grid controller it owns.
//
// Table mode inspects the table, counts its rows (the count sizes the grid)
// and then reads the rows the user can see: windows of rows around the
// visible range, read with an offset and a limit and kept in a bounded cache
// of Arrow batches. Cells are made from the batches when the grid reads
// them; rows whose window has not arrived paint empty until it does. A table
// small enough for the cache is read whole, window after window, and is then
// held entirely: live rows replace rows by key or are appended in place. A
// live delete, a live update of a table without a key column, and any live
// batch while the view does not hold every row refresh the count and the
// windows in view instead (at most once per refresh delay, on the current
// clock); live inserts of such a table only append: the count grows at once
// and the rows land in the last window when it is held.
//
// SQL mode executes the text, reads the result one batch at a time and puts
// the rows once the last batch has arrived, or shows the statement's affected
// row count. Reading stops at a cap on the rows (and bytes) held: the query
// is cancelled and closed and the status says the result was cut. The counts
// read so far are told to listeners at most once a frame. A cancel
// while reading shows the rows read so far and says the query was cancelled.
//
// Every asynchronous step carries the generation it started with and does
// nothing once a reload or a cancel moved past it, or once the loader is
// gone. Listeners hear every change of what the view shows; when the
// controller is replaced they hear it before the old one is disposed, so the
// grid lets go of it first.

#include "arrow/data_types.h"
#include "async/clock.h"
#include "async/future.h"
#include "async/stream.h"
#include "components/data_grid/dataset/column_display.h"
#include "components/data_grid/dataset/dataset_rows.h"
#include "components/data_grid/dataset/shared_controller.h"
#include "components/data_grid/dataset/table_status.h"
#include "components/data_grid/range.h"
#include "core/change_emitter.h"
#include "core/subscription.h"
#include "tandrel/datasets/datasets_records.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandrel {
class RoomClient;
class DatasetsClient;
}  // namespace tandrel

namespace tandrel::data_grid {

// What is loaded; a change of any of it reloads.
struct VuduriTableSource final {
  RoomClient* room = nullptr;  // compared by identity
  std::string table;
  DatasetNamespace namespacePath;
  std::optional<std::string> filter;    // SQL WHERE text for table mode
  std::optional<std::string> sqlQuery;  // SQL mode when not blank
  std::optional<std::vector<TableRef>> tableRefs;
  // Marks JSON and image columns the data's own schema leaves unmarked;
  // compared by identity.
  std::shared_ptr<const ArrowSchema> displaySchema;
  std::optional<std::string> branch;
  std::optional<std::int64_t> version;
  std::int64_t reloadCount = 0;

  // Same room and display schema objects, equal everything else (table
  // references by name, alias, branch, version and namespace).
  [[nodiscard]] bool sameLoad(const VuduriTableSource& other) const;
};

struct VuduriTableLimits final {
  // Rows of one window read (tables with an image column read fewer).
  std::int64_t windowRows = 256;
  std::int64_t imageWindowRows = 16;
  // The cache of windows: at most this many rows and bytes of batches, the
  // windows in view excepted. A table of at most `cacheRows` rows is read
  // whole and held while its bytes fit.
  std::int64_t cacheRows = 16384;
  std::int64_t cacheBytes = std::int64_t(64) << 20;
  // Windows read at a time.
  int concurrentWindows = 2;
  // SQL results: reading stops once this many rows (or bytes) are held.
  std::int64_t sqlRowCap = 100000;
  std::int64_t sqlByteCap = std::int64_t(256) << 20;
  // While an SQL result is read, listeners hear the counts grow at most this
  // often (a frame): batches come far faster than a screen shows them, and
  // each change repaints the counts. The end of the read is heard at once.
  async::Duration sqlProgressInterval = std::chrono::milliseconds(16);
  // The least time between two refreshes caused by live changes.
  async::Duration refreshDelay = std::chrono::milliseconds(250);
};

class VuduriTableLoader final {
public:
  // Starts loading at once (a source without room loads nothing).
  explicit VuduriTableLoader(VuduriTableSource source, VuduriTableLimits limits = {});
  // Cancels every read, cancels and closes a running query quietly, and
  // disposes the controller (after telling the listeners).
  ~VuduriTableLoader();
  VuduriTableLoader(const VuduriTableLoader&) = delete;
  VuduriTableLoader& operator=(const VuduriTableLoader&) = delete;

  // Reloads when the source differs (`sameLoad`).
  void setSource(VuduriTableSource source);
  void reload();
  // Stops what is running; rows already put stay.
  void cancel();
  // Live change events of the table (listened to for events only; their
  // errors are the owner's). Replaces the previous stream.
  void setWatchEvents(std::optional<async::Stream<DatasetTableWatchEvent>> events);
  // The rows the grid shows now; windows around them are read first.
  void setVisibleRows(Range rows);
  // Completes once rows `rows` (at most the cache's rows from its start) are
  // held, or the load moved on; for copying a selection.
  [[nodiscard]] async::Future<void> holdRows(Range rows);

  [[nodiscard]] const VuduriTableSource& source() const { return source_; }
  [[nodiscard]] const VuduriTableLimits& limits() const { return limits_; }
  [[nodiscard]] bool isSql() const;
  [[nodiscard]] std::optional<std::string> normalizedFilter() const;
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
  [[nodiscard]] const std::vector<std::string>& columns() const { return columns_; }
  [[nodiscard]] const ColumnDisplays& columnDisplays() const { return displays_; }
  [[nodiscard]] int skippedBinaryColumns() const { return skipped_; }
  [[nodiscard]] std::optional<std::int64_t> totalRows() const { return totalRows_; }
  // Rows held now (table mode), or read (SQL mode).
  [[nodiscard]] std::int64_t loadedRows() const;
  [[nodiscard]] std::int64_t loadedBytes() const { return loadedBytes_; }
  [[nodiscard]] bool isLoading() const { return loading_; }
  [[nodiscard]] bool isStreaming() const { return streaming_; }
  [[nodiscard]] const std::optional<std::int64_t>& rowsAffected() const { return rowsAffected_; }
  [[nodiscard]] const std::shared_ptr<SharedVuduriController>& controller() const { return controller_; }
  // The grid's rows that may hold data.
  [[nodiscard]] std::int64_t gridRowCount() const;
  // Every row of the table is held (table mode), so live rows apply in place.
  [[nodiscard]] bool holdsEveryRow() const;
  [[nodiscard]] std::int64_t windowRows() const { return windowRows_; }
  // Windows held now, by index.
  [[nodiscard]] std::vector<std::int64_t> heldWindows() const;
  [[nodiscard]] std::int64_t heldBytes() const;
  [[nodiscard]] std::int64_t generation() const { return generation_; }
  [[nodiscard]] VuduriTableStatus status() const;

  [[nodiscard]] Subscription addListener(ChangeEmitter::Listener listener) {
    return emitter_.addListener(std::move(listener));
  }

private:
  struct Window;
  struct Fetch;
  struct SqlRead;
  enum class SqlEnd { done, stale, cap, cancelled };

  [[nodiscard]] DatasetsClient& datasets() const;
  void notify();
  void startReload();
  async::Task<void> runReload();
  async::Task<void> loadTable(std::int64_t generation);
  async::Task<void> loadSql(std::int64_t generation);
  async::Future<SqlEnd> readSql(std::shared_ptr<SqlRead> read, std::int64_t generation);
  async::Future<void> closeSqlQuery(const std::string& queryId);
  void finishSql(SqlRead& read, bool cancelled);
  // Listeners hear the counts of the read now, or once the interval since
  // they last did has passed.
  void notifySqlProgress();
  void stopSqlProgress();
  // Hands the grid the new controller (or none) and then disposes the old.
  void replaceController(std::shared_ptr<SharedVuduriController> next);
  void cancelActiveSqlQuery();
  void stopFetches();

  // Table windows.
  void setUpWindows();
  [[nodiscard]] std::int64_t windowCount() const;
  [[nodiscard]] Range windowRange(std::int64_t index) const;
  [[nodiscard]] std::vector<std::int64_t> windowsOf(Range rows) const;
  [[nodiscard]] bool needsFetch(std::int64_t index) const;
  [[nodiscard]] bool fillsWhole() const;
  void pump();
  void startFetch(std::int64_t index);
  void onFetchBatch(Fetch& fetch, const ArrowRecordBatch& batch);
  void onFetchDone(std::int64_t index);
  void onFetchError(std::exception_ptr error);
  void retireFetch(std::int64_t index);
  void clearWindow(std::int64_t index);
  void evict();
  void updateStreaming();
  void settleRequests();
  void failLoad(std::exception_ptr error);

  // Rows and live changes.
  void applyBatchSchemaDisplay(const ArrowSchema& schema);
  // The JSON and image markings of a batch's schema added to the
  // controller's; true when they changed.
  bool markBatchDisplays(SharedVuduriController& controller, const ArrowSchema& schema);
  // Puts `count` rows of `batch` from row `from` at grid row `firstRow`;
  // records their keys when `recordKeys`.
  void putRows(const std::shared_ptr<const BatchColumns>& batch, std::int64_t from, std::int64_t count,
               std::int64_t firstRow, bool recordKeys);
  void handleWatchEvent(const DatasetTableWatchEvent& event);
  void applyPendingWatchBatches();
  void applyWatchBatch(const DatasetTableWatchEvent& event);
  // Live inserts of a table read in windows, appended in place; false when
  // they cannot be (a refresh reads them).
  bool appendLiveInserts(const DatasetTableWatchEvent& event);
  void scheduleRefresh();
  async::Task<void> refresh(std::int64_t generation);

  VuduriTableSource source_;
  VuduriTableLimits limits_;
  TypeFilter typeFilter_;
  ChangeEmitter emitter_;

  std::optional<std::string> error_;
  std::vector<std::string> columns_;
  ColumnDisplays displays_;
  int skipped_ = 0;
  std::optional<std::int64_t> totalRows_;
  std::int64_t loadedBytes_ = 0;
  bool loading_ = true;
  bool streaming_ = false;
  bool cancelled_ = false;
  bool truncated_ = false;
  std::int64_t generation_ = 0;
  std::optional<std::string> activeQueryId_;
  std::optional<std::int64_t> rowsAffected_;
  std::shared_ptr<SharedVuduriController> controller_;
  std::unordered_map<std::string, std::int64_t> rowIndexByKey_;
  std::optional<std::string> keyColumn_;
  std::vector<DatasetTableWatchEvent> pendingWatch_;
  Subscription watch_;

  // Table mode.
  std::int64_t windowRows_ = 256;
  std::map<std::int64_t, Window> held_;
  std::map<std::int64_t, std::shared_ptr<Fetch>> fetches_;
  std::uint64_t useClock_ = 0;
  Range visible_{0, 0};
  std::optional<Range> requested_;
  std::vector<async::Completer<void>> requestWaiters_;
  bool fillStopped_ = false;
  bool refreshAfterLoad_ = false;
  bool refreshing_ = false;
  async::Timer refreshTimer_;

  // SQL mode.
  std::shared_ptr<SqlRead> sqlRead_;
  std::int64_t sqlRows_ = 0;
  std::optional<std::int64_t> sqlProgressHeardAt_;  // microseconds on the clock
  async::Timer sqlProgressTimer_;
  // Queries executed and not closed yet, of every generation: the loader's
  // end closes those its coroutines can no longer reach.
  std::set<std::string> unclosedQueries_;

  async::Lifetime lifetime_;
};

}  // namespace tandrel::data_grid
