/*
 * Fills a SharedVuduriController with rows, window by window from a table or in one piece from a
 * SQL query. A reload bumps generation_, resets the state and runs loadTable() or loadSql(); work
 * from an earlier generation compares its number and drops out. In table mode pump() starts window
 * reads, putRows() writes their batches, and onFetchDone() records the window in held_, evicts and
 * pumps again. Live events are written into held windows, kept until streaming ends, or turned
 * into a delayed refresh. In SQL mode batches gather in a SqlRead and reach a new controller
 * together once the read ends.
 */
#include "components/data_grid/dataset/table_loader.h"

#include "components/data_grid/cell_operation.h"
#include "components/data_grid/dataset/row_blocks.h"
#include "core/errors.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel/client/room_client.h"

#include <algorithm>

namespace tandrel::data_grid {

namespace {

bool sameNamespace(const DatasetNamespace& a, const DatasetNamespace& b) { return a == b; }

// Two absent lists are equal, but an absent list differs from an empty one. Order counts too: the
// same refs in another order compare as different and cause a reload.
bool sameTableRefs(const std::optional<std::vector<TableRef>>& a, const std::optional<std::vector<TableRef>>& b) {
  if (!a || !b) return !a && !b;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const auto& x = (*a)[i];
    const auto& y = (*b)[i];
    if (x.name != y.name || x.alias != y.alias || x.branch != y.branch || x.version != y.version ||
        !sameNamespace(x.namespacePath, y.namespacePath)) {
      return false;
    }
  }
  return true;
}

// The match is exact and case-sensitive, and an absent change type is not a delete.
bool isDeleteChange(const std::optional<std::string>& changeType) {
  return changeType && (*changeType == "delete" || *changeType == "deleted" || *changeType == "remove" ||
                        *changeType == "removed");
}

// The count and the window searches both build their condition here from normalizedFilter(), so
// that row offsets and the row count speak of the same set of rows.
DatasetWhere whereOf(const std::optional<std::string>& filter) {
  if (!filter) return DatasetWhere();
  return DatasetWhere(*filter);
}

}  // namespace

// A window of rows held: the batches it was read as, as grid rows from the
// window's start, and rows put in place by live batches.
struct VuduriTableLoader::Window {
  // Rows shown from the window's start. This is below windowRows_ for a short last window or one
  // whose read was stopped.
  std::int64_t rows = 0;
  // Size of the batches read for the window, weighed against cacheBytes in evict().
  std::int64_t bytes = 0;
  // A value of useClock_, which is a counter and not a time; evict() clears the smallest first.
  std::uint64_t lastUse = 0;
  // Set once a read has run to its end. A retired read leaves it false, so needsFetch() asks for
  // the window again.
  bool complete = false;
  // The rows may be out of date but stay on show until a new read replaces them.
  bool stale = false;
};

// One running read of one window. fetches_ owns it and the stream callbacks hold it weakly, so a
// late callback finds nothing once the entry is gone.
struct VuduriTableLoader::Fetch {
  std::int64_t index = 0;
  std::int64_t generation = 0;
  // Rows that have arrived, which is also where the next batch goes within the window.
  std::int64_t received = 0;
  std::int64_t bytes = 0;
  Subscription subscription;
};

// Gathers a query's batches until finishSql() shows them. It is shared between sqlRead_, through
// which a reload or cancel can end it, and the loadSql() call that waits for its end.
struct VuduriTableLoader::SqlRead {
  std::string queryId;
  std::vector<ArrowRecordBatch> batches;
  std::vector<std::int64_t> lengths;  // rows kept of each batch
  std::int64_t rows = 0;
  std::int64_t bytes = 0;
  Subscription subscription;
  async::Completer<SqlEnd> end;
  // Set when the stream or a batch fails. The read then ends as done, and loadSql() rethrows this
  // after it has closed the query.
  std::exception_ptr failure;
  // The generation a cancel of this read moved to; the read's rows are
  // shown as long as nothing moved past it.
  std::optional<std::int64_t> cancelGeneration;

  // The stream's end, the row cap, a reload and a cancel can all get here, possibly one after
  // another; tryComplete() allows for an end that was already reported.
  void finish(SqlEnd how) {
    subscription.cancel();
    end.tryComplete(how);
  }
};

// reloadCount takes part, so raising it forces a new load of a source that is otherwise the same.
bool VuduriTableSource::sameLoad(const VuduriTableSource& other) const {
  return room == other.room && table == other.table && sameNamespace(namespacePath, other.namespacePath) &&
         filter == other.filter && sqlQuery == other.sqlQuery && sameTableRefs(tableRefs, other.tableRefs) &&
         displaySchema == other.displaySchema && branch == other.branch && version == other.version &&
         reloadCount == other.reloadCount;
}

// source_ has to be initialised before typeFilter_, which reads the filter from the member because
// the parameter has been moved from.
VuduriTableLoader::VuduriTableLoader(VuduriTableSource source, VuduriTableLimits limits)
    : source_(std::move(source)), limits_(limits), typeFilter_(source_.filter) {
  startReload();
}

VuduriTableLoader::~VuduriTableLoader() {
  // Ended before the cancels below, so that callbacks which check the lifetime return instead of
  // working on a loader being torn down.
  lifetime_.end();
  refreshTimer_.cancel();
  sqlProgressTimer_.cancel();
  watch_.cancel();
  stopFetches();
  if (sqlRead_) sqlRead_->finish(SqlEnd::stale);
  // Nothing of this loader waits any more: a query still being read, or
  // waiting for its cancel, is cancelled and closed in one go.
  if (source_.room) {
    for (const auto& id : unclosedQueries_) {
      datasets().cancelSqlQuery(id).ignore();
      datasets().closeSqlQuery(id).ignore();
    }
  }
  // An active query is also in unclosedQueries_ and was cancelled there, so the id is just
  // dropped.
  activeQueryId_.reset();
  // If there was a controller, listeners hear once more and let go of it before it is disposed.
  replaceController(nullptr);
}

// Needs source_.room to be set: callers check it first or run as part of a load, which does not
// start without a room.
DatasetsClient& VuduriTableLoader::datasets() const { return source_.room->datasets(); }

bool VuduriTableLoader::isSql() const { return normalizedText(source_.sqlQuery).has_value(); }

std::optional<std::string> VuduriTableLoader::normalizedFilter() const { return normalizedText(source_.filter); }

void VuduriTableLoader::notify() { emitter_.notifyListeners(); }

// An equal source returns early and keeps the rows already loaded. The type filter is rebuilt
// before the reload, since it decides which of the new rows are hidden.
void VuduriTableLoader::setSource(VuduriTableSource source) {
  if (source.sameLoad(source_)) return;
  source_ = std::move(source);
  typeFilter_ = TypeFilter(source_.filter);
  startReload();
}

void VuduriTableLoader::reload() { startReload(); }

void VuduriTableLoader::startReload() {
  auto task = runReload();
  task.ignore();
}

// controller_ is swapped before listeners are told, so they already see the new one. Replacing
// nothing with nothing notifies nobody.
void VuduriTableLoader::replaceController(std::shared_ptr<SharedVuduriController> next) {
  auto old = std::exchange(controller_, std::move(next));
  if (!old) {
    if (controller_) notify();
    return;
  }
  // The grid lets go of the old controller first: nothing reads it once it
  // is disposed.
  notify();
  old->dispose();
}

// The map is emptied before the subscriptions are cancelled, so code that a cancel sets off finds
// no reads left in fetches_.
void VuduriTableLoader::stopFetches() {
  auto fetches = std::move(fetches_);
  fetches_.clear();
  for (auto& [index, fetch] : fetches) fetch->subscription.cancel();
}

// The id is taken out first, so a second call does nothing. Closing is left to loadSql(), which
// still waits on the read and closes the query afterwards.
void VuduriTableLoader::cancelActiveSqlQuery() {
  auto id = std::exchange(activeQueryId_, std::nullopt);
  if (!id || !source_.room) return;
  auto cancelled = datasets().cancelSqlQuery(*id);
  cancelled.ignore();
}

async::Task<void> VuduriTableLoader::runReload() {
  co_await async::bind(lifetime_);
  // Bumped before anything is cancelled, so that callbacks set off by the cancels below already
  // count as out of date.
  const std::int64_t g = ++generation_;
  refreshTimer_.cancel();
  stopSqlProgress();
  stopFetches();
  cancelActiveSqlQuery();
  if (sqlRead_) {
    // Wakes the loadSql() call that waits on this read; it sees the stale end, closes its own
    // query and shows nothing.
    sqlRead_->finish(SqlEnd::stale);
    sqlRead_.reset();
  }
  held_.clear();
  rowIndexByKey_.clear();
  pendingWatch_.clear();
  // Cleared first, so that settleRequests() completes the holdRows() waiters instead of testing
  // their windows against the old controller.
  requested_.reset();
  settleRequests();
  error_.reset();
  columns_.clear();
  displays_.clear();
  skipped_ = 0;
  totalRows_.reset();
  loadedBytes_ = 0;
  loading_ = true;
  streaming_ = false;
  cancelled_ = false;
  truncated_ = false;
  rowsAffected_.reset();
  sqlRows_ = 0;
  fillStopped_ = false;
  refreshAfterLoad_ = false;
  refreshing_ = false;
  visible_ = Range(0, 0);
  replaceController(nullptr);
  notify();
  if (!source_.room) co_return;
  try {
    if (isSql()) {
      auto load = loadSql(g);
      co_await load;
    } else {
      auto load = loadTable(g);
      co_await load;
    }
  } catch (...) {
    // An error from a load that has been overtaken is dropped, or it would mark the newer load as
    // failed.
    if (g == generation_) failLoad(std::current_exception());
  }
}

// error_ is set before settleRequests(), which then completes the waiters rather than let them
// wait for windows that pump() no longer reads. The controller stays, so rows already shown
// remain. pump() and scheduleRefresh() do nothing until a reload clears the error.
void VuduriTableLoader::failLoad(std::exception_ptr error) {
  error_ = describeError(error);
  loading_ = false;
  streaming_ = false;
  stopFetches();
  settleRequests();
  notify();
}

// ---- Table mode

async::Task<void> VuduriTableLoader::loadTable(std::int64_t g) {
  // The schema and the row count come before any rows, so the controller starts at full size and
  // windows can be read in whatever order the view asks for. Both requests name the same branch
  // and version as the later searches.
  co_await async::bind(lifetime_);
  const DatasetVersionRef at{source_.namespacePath, source_.branch, source_.version};
  auto inspected = datasets().inspect(source_.table, at);
  const ArrowSchema schema = co_await inspected;
  // Kept in locals until the generation check below: a load overtaken during an await must not
  // touch the members of the newer one.
  const auto columns = selectableColumns(schema);
  const auto displays = columnDisplaysForSchema(schema, columns);
  auto counted = datasets().count(source_.table, whereOf(normalizedFilter()), at);
  const std::int64_t n = co_await counted;
  if (g != generation_) co_return;
  columns_ = columns;
  displays_ = displays;
  skipped_ = skippedBinaryColumnCount(schema);
  keyColumn_ = rowKeyColumn(columns_);
  totalRows_ = n;
  loadedBytes_ = 0;
  loading_ = false;
  setUpWindows();
  // A table without rows gets no controller. If rows turn up later, refresh() creates it.
  if (!columns_.empty() && n > 0) {
    replaceController(std::make_shared<SharedVuduriController>(displays_, columns_, n));
  }
  // Set before pump(), so listeners see loading turn straight into streaming with no idle moment
  // between.
  streaming_ = bool(controller_);
  notify();
  pump();
}

void VuduriTableLoader::setUpWindows() {
  // Tables with an image column use their own window size. The floor of 1 keeps the divisions by
  // windowRows_ valid. The size must not change while held_ has entries, because their indexes are
  // multiples of it.
  windowRows_ = std::max<std::int64_t>(1, hasImageColumn(displays_) ? limits_.imageWindowRows : limits_.windowRows);
}

std::int64_t VuduriTableLoader::gridRowCount() const {
  if (controller_ && !controller_->isDisposed()) return controller_->rowCount();
  return 0;
}

std::int64_t VuduriTableLoader::windowCount() const {
  const auto rows = gridRowCount();
  // Rounds up: 250 rows in windows of 100 give (250 + 99) / 100 = 3 windows.
  return rows <= 0 ? 0 : (rows + windowRows_ - 1) / windowRows_;
}

Range VuduriTableLoader::windowRange(std::int64_t index) const {
  // The end is not cut to the table: with 250 rows and windows of 100, window 2 is still 200 to
  // 300.
  return Range(index * windowRows_, (index + 1) * windowRows_);
}

// The range's end is exclusive: rows 100 to 200 in windows of 100 give window 1 alone, as (200 -
// 1) / 100 = 1. Rows outside the table are clamped to the nearest window, so a non-empty range
// yields at least one window while the grid has rows.
std::vector<std::int64_t> VuduriTableLoader::windowsOf(Range rows) const {
  std::vector<std::int64_t> out;
  const auto count = windowCount();
  if (count == 0 || rows.end <= rows.start) return out;
  const auto first = std::clamp<std::int64_t>(rows.start / windowRows_, 0, count - 1);
  const auto last = std::clamp<std::int64_t>((rows.end - 1) / windowRows_, 0, count - 1);
  for (auto k = first; k <= last; ++k) out.push_back(k);
  return out;
}

// True for a window that is not held, was cut short or is stale. A read already under way is not
// considered here; pump() looks in fetches_ for that.
bool VuduriTableLoader::needsFetch(std::int64_t index) const {
  auto it = held_.find(index);
  return it == held_.end() || !it->second.complete || it->second.stale;
}

// Tells whether the table is read to its end in the background. fillStopped_ matters when rows fit
// but bytes do not: without it the fill would read back the windows evict() had just cleared, over
// and over.
bool VuduriTableLoader::fillsWhole() const {
  return !isSql() && !fillStopped_ && gridRowCount() <= limits_.cacheRows;
}

// Asks for more than fillsWhole(): no load, refresh or waiting refresh timer, and no window left
// to read. Live batches are applied in place under this condition, since an updated row could
// otherwise lie in a window that is not held.
bool VuduriTableLoader::holdsEveryRow() const {
  if (isSql() || !controller_ || loading_ || refreshing_ || refreshTimer_.isActive()) return false;
  if (gridRowCount() > limits_.cacheRows) return false;
  for (std::int64_t k = 0, count = windowCount(); k < count; ++k) {
    if (needsFetch(k)) return false;
  }
  return true;
}

std::int64_t VuduriTableLoader::loadedRows() const {
  if (isSql()) return sqlRows_;
  std::int64_t rows = 0;
  for (const auto& [index, window] : held_) {
    if (!fetches_.contains(index)) rows += window.rows;
  }
  for (const auto& [index, fetch] : fetches_) {
    auto it = held_.find(index);
    // A window being read again counts once, with the larger of its old and new rows: 100 held and
    // 40 received give 100, so the figure does not drop during a refresh.
    rows += std::max(fetch->received, it == held_.end() ? 0 : it->second.rows);
  }
  return rows;
}

std::vector<std::int64_t> VuduriTableLoader::heldWindows() const {
  std::vector<std::int64_t> out;
  for (const auto& [index, window] : held_) out.push_back(index);
  return out;
}

std::int64_t VuduriTableLoader::heldBytes() const {
  std::int64_t bytes = 0;
  for (const auto& [index, window] : held_) bytes += window.bytes;
  for (const auto& [index, fetch] : fetches_) bytes += fetch->bytes;
  return bytes;
}

void VuduriTableLoader::setVisibleRows(Range rows) {
  if (rows.start == visible_.start && rows.end == visible_.end) return;
  visible_ = rows;
  pump();
}

// The future tells that waiting is over, not that the rows are there: it also completes when the
// load fails or is replaced. There is one requested range, so a later call that has to wait
// replaces it and the waiters of both complete together.
async::Future<void> VuduriTableLoader::holdRows(Range rows) {
  if (isSql() || !controller_) return async::readyFuture();
  // Capped at cacheRows because evict() keeps requested windows: with a cache of 1000 rows, a
  // request for 0 to 5000 becomes 0 to 1000.
  const auto end = std::min({rows.end, gridRowCount(), rows.start + limits_.cacheRows});
  const Range wanted(std::max<std::int64_t>(0, rows.start), end);
  const auto windows = windowsOf(wanted);
  if (std::none_of(windows.begin(), windows.end(), [&](auto k) { return needsFetch(k); })) {
    return async::readyFuture();
  }
  requested_ = wanted;
  async::Completer<void> waiter;
  auto future = waiter.future();
  requestWaiters_.push_back(std::move(waiter));
  pump();
  return future;
}

void VuduriTableLoader::settleRequests() {
  if (requested_) {
    if (error_ || !controller_) {
      requested_.reset();
    } else {
      const auto windows = windowsOf(*requested_);
      // One window still missing keeps the waiters waiting; onFetchDone() calls here again after
      // the next window.
      if (std::any_of(windows.begin(), windows.end(), [&](auto k) { return needsFetch(k); })) return;
      requested_.reset();
    }
  }
  // Moved out before completing, so that a waiter which calls holdRows() again adds to a fresh
  // list and not to the one being walked.
  auto waiters = std::move(requestWaiters_);
  requestWaiters_.clear();
  for (auto& waiter : waiters) waiter.tryComplete();
}

// Works out afresh which windows are wanted and starts the missing ones, up to concurrentWindows.
// No queue is kept, so it has to be called again whenever the view, the held windows or the
// running reads change. Until a view is reported, row 0 stands in for it and the first window is
// read.
void VuduriTableLoader::pump() {
  if (isSql() || loading_ || error_ || !controller_ || controller_->isDisposed() || refreshing_) {
    updateStreaming();
    return;
  }
  // In order: the windows in view, one on either side, the rows asked for,
  // then (for a table that fits the cache) every other window.
  std::vector<std::int64_t> wanted = windowsOf(visible_.end > visible_.start ? visible_ : Range(0, 1));
  const auto count = windowCount();
  // With window 4 in view the order becomes 4, 5, 3: the window below is read before the one
  // above.
  if (!wanted.empty()) {
    if (wanted.back() + 1 < count) wanted.push_back(wanted.back() + 1);
    if (wanted.front() > 0) wanted.push_back(wanted.front() - 1);
  }
  if (requested_) {
    for (auto k : windowsOf(*requested_)) wanted.push_back(k);
  }
  const bool fill = fillsWhole();
  // Reads of windows nobody wants any more stop, so fast scrolling through
  // a big table does not queue up windows it has left.
  if (!fill) {
    // Collected first, because retireFetch() erases from fetches_ and would upset the loop over
    // it.
    std::vector<std::int64_t> unwanted;
    for (const auto& [index, fetch] : fetches_) {
      if (std::find(wanted.begin(), wanted.end(), index) == wanted.end()) unwanted.push_back(index);
    }
    for (auto index : unwanted) retireFetch(index);
  }
  // Returns false when no further read may start, which ends the loops below. A window that needs
  // nothing returns true, so the next one is tried.
  auto startIfNeeded = [&](std::int64_t k) {
    if (int(fetches_.size()) >= limits_.concurrentWindows) return false;
    if (k < 0 || k >= count || fetches_.contains(k) || !needsFetch(k)) return true;
    startFetch(k);
    return int(fetches_.size()) < limits_.concurrentWindows;
  };
  for (auto k : wanted) {
    if (!startIfNeeded(k)) break;
  }
  if (fill) {
    for (std::int64_t k = 0; k < count; ++k) {
      if (!startIfNeeded(k)) break;
    }
  }
  // Windows in view are recently used.
  ++useClock_;
  for (auto k : windowsOf(visible_)) {
    if (auto it = held_.find(k); it != held_.end()) it->second.lastUse = useClock_;
  }
  updateStreaming();
}

void VuduriTableLoader::startFetch(std::int64_t index) {
  auto fetch = std::make_shared<Fetch>();
  fetch->index = index;
  // The callbacks compare this with generation_ and ignore what arrives after a reload or cancel.
  fetch->generation = generation_;
  DatasetSearch search;
  search.namespacePath = source_.namespacePath;
  search.where = whereOf(normalizedFilter());
  // Window 3 with windows of 100 rows reads from row 300.
  search.offset = index * windowRows_;
  search.limit = windowRows_;
  search.select = columns_;
  search.branch = source_.branch;
  search.version = source_.version;
  // Entered before listening, since the callbacks and the limit in pump() both rely on the entry.
  fetches_[index] = fetch;
  auto stream = datasets().searchStream(source_.table, std::move(search));
  const auto alive = lifetime_.weak();
  std::weak_ptr<Fetch> weak = fetch;
  fetch->subscription = stream.listen(
      [this, alive, weak](const ArrowRecordBatch& batch) {
        auto f = weak.lock();
        if (alive.expired() || !f || f->generation != generation_) return;
        // A batch that cannot be decoded fails the load in the same way as an error of the stream
        // itself, rather than throwing into the stream.
        try {
          onFetchBatch(*f, batch);
        } catch (...) {
          onFetchError(std::current_exception());
        }
      },
      [this, alive, weak](std::exception_ptr error) {
        auto f = weak.lock();
        if (alive.expired() || !f || f->generation != generation_) return;
        onFetchError(error);
      },
      [this, alive, weak] {
        auto f = weak.lock();
        if (alive.expired() || !f || f->generation != generation_) return;
        onFetchDone(f->index);
      });
}

void VuduriTableLoader::onFetchBatch(Fetch& fetch, const ArrowRecordBatch& batch) {
  const std::int64_t length = batch.length();  // decodes: a malformed batch throws
  if (length <= 0) return;
  // Comes before putRows(), which takes the column displays for its block from the controller.
  applyBatchSchemaDisplay(batch.schema());
  auto columns = std::make_shared<const BatchColumns>(batch, columns_);
  // With windows of 100, window 2 that has already received 30 rows puts this batch at row 230.
  const std::int64_t firstRow = fetch.index * windowRows_ + fetch.received;
  // A table that grew since it was counted: its rows raise the count.
  if (firstRow + length > gridRowCount()) {
    controller_->setRowCount(firstRow + length);
    totalRows_ = std::max(totalRows_.value_or(0), firstRow + length);
  }
  // Keys are recorded while the whole table is being filled, the case in which live rows can later
  // be matched to the rows they update.
  putRows(columns, 0, length, firstRow, fillsWhole());
  fetch.received += length;
  const auto bytes = std::int64_t(batch.ipcBytes().size());
  fetch.bytes += bytes;
  // A running total of what the load has read; unlike heldBytes() it does not go down when windows
  // are evicted.
  loadedBytes_ += bytes;
  notify();
}

void VuduriTableLoader::onFetchDone(std::int64_t index) {
  auto it = fetches_.find(index);
  if (it == fetches_.end()) return;
  const auto fetch = it->second;
  // Taken out first, so that the pump() below can give the freed slot to another window.
  fetches_.erase(it);
  const Range range = windowRange(index);
  auto& window = held_[index];
  // Rows a refreshed window no longer has are cleared.
  if (window.rows > fetch->received) {
    controller_->cellsController().updateState([&](CellsModifier& modifier) {
      modifier.putBlock(std::make_shared<EmptyRowsBlock>(std::int64_t(columns_.size()),
                                                         range.start + fetch->received,
                                                         window.rows - fetch->received));
    });
  }
  window.rows = fetch->received;
  window.bytes = fetch->bytes;
  window.complete = true;
  window.stale = false;
  window.lastUse = ++useClock_;
  // The last window of a table that shrank since it was counted ends the
  // table; an earlier short window means rows moved: read again.
  const auto end = range.start + fetch->received;
  // With 250 counted rows in windows of 100, window 2 returning 40 rows sets the count to 240,
  // while window 1 returning 90 schedules a refresh.
  if (index + 1 == windowCount() && end < gridRowCount()) {
    controller_->setRowCount(end);
    totalRows_ = end;
  } else if (index + 1 < windowCount() && fetch->received < windowRows_) {
    scheduleRefresh();
  }
  // Eviction runs while requested_ still pins its windows, because settleRequests() may clear that
  // range and the waiters should find their rows in place.
  evict();
  settleRequests();
  pump();
  notify();
}

void VuduriTableLoader::onFetchError(std::exception_ptr error) { failLoad(error); }

void VuduriTableLoader::retireFetch(std::int64_t index) {
  auto it = fetches_.find(index);
  if (it == fetches_.end()) return;
  auto fetch = it->second;
  fetches_.erase(it);
  fetch->subscription.cancel();
  // With no rows received and none held there is nothing to evict later, so no entry is made.
  if (fetch->received == 0 && !held_.contains(index)) return;
  // What arrived stays, as a window to read again, so that it can be
  // evicted like the others.
  auto& window = held_[index];
  // A window being read again can still show more old rows than new ones have arrived; the larger
  // number covers both.
  window.rows = std::max(window.rows, fetch->received);
  window.bytes += fetch->bytes;
  window.complete = false;
  window.lastUse = ++useClock_;
}

// Blanks the window's rows and forgets it. This erases from held_, so callers collect the indexes
// first instead of calling it from a loop over held_.
void VuduriTableLoader::clearWindow(std::int64_t index) {
  const Range range = windowRange(index);
  controller_->cellsController().updateState([&](CellsModifier& modifier) {
    modifier.putBlock(std::make_shared<EmptyRowsBlock>(std::int64_t(columns_.size()), range.start, range.length()));
  });
  held_.erase(index);
}

// Clears the least recently used windows until both the row and the byte limit are met. Pinned
// windows are not candidates, so the cache can stay above its limits when they alone exceed them.
void VuduriTableLoader::evict() {
  if (!controller_) return;
  std::int64_t rows = 0;
  std::int64_t bytes = 0;
  for (const auto& [index, window] : held_) {
    rows += window.rows;
    bytes += window.bytes;
  }
  if (rows <= limits_.cacheRows && bytes <= limits_.cacheBytes) return;
  // Windows in view, beside it and asked for stay.
  std::vector<std::int64_t> pinned = windowsOf(visible_);
  // The same neighbours that pump() reads, or it would fetch again what was just cleared. An index
  // before the first or after the last window matches nothing held.
  if (!pinned.empty()) {
    pinned.push_back(pinned.back() + 1);
    pinned.push_back(pinned.front() - 1);
  }
  if (requested_) {
    for (auto k : windowsOf(*requested_)) pinned.push_back(k);
  }
  std::vector<std::pair<std::uint64_t, std::int64_t>> candidates;
  for (const auto& [index, window] : held_) {
    if (std::find(pinned.begin(), pinned.end(), index) == pinned.end()) candidates.emplace_back(window.lastUse, index);
  }
  // Pairs sort by last use first, then by window index.
  std::sort(candidates.begin(), candidates.end());
  for (const auto& [use, index] : candidates) {
    if (rows <= limits_.cacheRows && bytes <= limits_.cacheBytes) break;
    rows -= held_[index].rows;
    bytes -= held_[index].bytes;
    clearWindow(index);
    // A table that does not fit after all is read in windows from now on.
    fillStopped_ = true;
  }
  // Some keys may point at rows that were just blanked, so the whole index goes.
  rowIndexByKey_.clear();
}

// Derives the flag from the reads under way and acts when it changes. During a whole-table fill it
// stays on until no window needs a fetch, so it does not flicker between reads. In SQL mode the
// value set by the load is kept.
void VuduriTableLoader::updateStreaming() {
  bool streaming = false;
  if (!isSql() && controller_ && !loading_ && !error_) {
    streaming = !fetches_.empty() || refreshing_;
    if (!streaming && fillsWhole()) {
      for (std::int64_t k = 0, count = windowCount(); k < count && !streaming; ++k) streaming = needsFetch(k);
    }
  } else if (isSql()) {
    streaming = streaming_;
  }
  if (streaming == streaming_) return;
  // Stored before the pending batches are applied, since applyPendingWatchBatches() does nothing
  // while the flag is set.
  streaming_ = streaming;
  notify();
  if (!streaming_) {
    // The rows being read have all arrived: live batches held back apply now.
    applyPendingWatchBatches();
    if (std::exchange(refreshAfterLoad_, false)) scheduleRefresh();
  }
}

// ---- Rows

void VuduriTableLoader::applyBatchSchemaDisplay(const ArrowSchema& schema) {
  if (controller_ && markBatchDisplays(*controller_, schema)) notify();
}

// Takes the controller as a parameter because finishSql() marks one that the grid has not been
// given yet. Returns true when the displays changed.
bool VuduriTableLoader::markBatchDisplays(SharedVuduriController& controller, const ArrowSchema& schema) {
  auto displays = columnDisplaysForSchema(schema, columns_, source_.displaySchema.get());
  if (displays.empty()) return false;
  // A batch adds markings and never removes one.
  for (const auto& [name, display] : controller.columnDisplays()) displays.emplace(name, display);
  if (displays == controller.columnDisplays()) return false;
  controller.updateColumnDisplays(displays);
  displays_ = std::move(displays);
  return true;
}

// Shows count rows of the batch, starting at its row from, at grid row firstRow. With from 0 and
// firstRow 200, batch row 3 becomes grid row 203. Rows the type filter hides are passed along with
// the block rather than left out, so the later rows keep their places.
void VuduriTableLoader::putRows(const std::shared_ptr<const BatchColumns>& batch, std::int64_t from,
                                std::int64_t count, std::int64_t firstRow, bool recordKeys) {
  if (count <= 0) return;
  if (recordKeys && keyColumn_) {
    for (std::int64_t i = 0; i < count; ++i) {
      if (!typeFilter_.passes(*batch, from + i)) continue;
      if (auto key = rowKey(*batch, from + i, keyColumn_)) rowIndexByKey_[*key] = firstRow + i;
    }
  }
  auto block = std::make_shared<ArrowRowsBlock>(batch, displaysInOrder(controller_->columnDisplays(), columns_), from,
                                                count, firstRow, typeFilter_.hiddenRows(*batch, from, count));
  controller_->cellsController().updateState([&](CellsModifier& modifier) { modifier.putBlock(block); });
}

// Replaces the earlier subscription. A reload leaves the watch running, so events can arrive in
// the middle of a load and handleWatchEvent() has to cope with that.
void VuduriTableLoader::setWatchEvents(std::optional<async::Stream<DatasetTableWatchEvent>> events) {
  watch_.cancel();
  if (!events) return;
  const auto alive = lifetime_.weak();
  watch_ = events->listen([this, alive](const DatasetTableWatchEvent& event) {
    if (!alive.expired()) handleWatchEvent(event);
  });
}

void VuduriTableLoader::handleWatchEvent(const DatasetTableWatchEvent& event) {
  if (isSql()) return;
  if (event.phase == DatasetTableWatchPhase::initial) return;
  if (event.event == "ready" || event.event == "transactions" || event.changeType == "transactions") return;
  const bool busy = !controller_ || loading_ || streaming_;
  if (event.event == "delete" || isDeleteChange(event.changeType)) {
    // Deleted rows leave the grid through a refresh.
    if (loading_ || streaming_) {
      // scheduleRefresh() does nothing while loading, so the wish is remembered here and
      // updateStreaming() acts on it when streaming ends.
      refreshAfterLoad_ = true;
    } else {
      scheduleRefresh();
    }
    return;
  }
  if (!event.batch) return;
  if (busy) {
    if (!loading_ && !streaming_ && !error_) {
      // A table that had no rows: the count tells whether it has now.
      scheduleRefresh();
    } else {
      pendingWatch_.push_back(event);
    }
    return;
  }
  // With the whole table held, rows can be updated by key or appended. Otherwise inserts may still
  // go at the end, and whatever cannot be placed leads to a new read.
  if (holdsEveryRow()) {
    applyWatchBatch(event);
  } else if (!appendLiveInserts(event)) {
    scheduleRefresh();
  }
}

bool VuduriTableLoader::appendLiveInserts(const DatasetTableWatchEvent& event) {
  // Inserted rows go after the last row, where a refresh would find them:
  // the count grows at once, and the rows land in the window they end if it
  // is held (else they are read with it). Whatever might move rows, or a
  // filter the live rows cannot be checked against, waits for a refresh.
  if (event.changeType != "insert" || !event.batch || !controller_ || columns_.empty() || refreshing_ ||
      refreshTimer_.isActive() || !fetches_.empty()) {
    return false;
  }
  if (normalizedFilter() && !typeFilter_.isActive()) return false;
  const std::int64_t length = event.batch->length();
  // True means the event is dealt with: an empty batch calls for no refresh.
  if (length <= 0) return true;
  applyBatchSchemaDisplay(event.batch->schema());
  auto batch = std::make_shared<const BatchColumns>(*event.batch, columns_);
  const auto displays = displaysInOrder(controller_->columnDisplays(), columns_);
  const std::int64_t before = gridRowCount();
  std::int64_t next = before;
  std::vector<std::shared_ptr<ArrowRowsBlock>> blocks;
  std::optional<std::int64_t> lastWindow;
  for (std::int64_t i = 0; i < length; ++i) {
    if (!typeFilter_.passes(*batch, i)) continue;
    // With 250 rows in windows of 100, the first row that passes gets index 250, so w is 2 and at
    // is 50. It is written in place if window 2 holds exactly 50 rows.
    const std::int64_t index = next++;
    const std::int64_t w = index / windowRows_;
    const std::int64_t at = index - w * windowRows_;
    auto held = held_.find(w);
    if (held == held_.end() && at == 0) {
      // A window begun by this row, after a full one that is held.
      auto previous = held_.find(w - 1);
      if (previous == held_.end() || !previous->second.complete || previous->second.stale ||
          previous->second.rows != windowRows_) {
        continue;
      }
      held = held_.emplace(w, Window{}).first;
      held->second.complete = true;
    }
    // The row is not written but has been counted in next, so the grid still grows and the row is
    // read along with its window.
    if (held == held_.end()) continue;
    if (!held->second.complete || held->second.stale || held->second.rows != at) {
      // The window does not end where the row goes: it is read again.
      held->second.stale = true;
      continue;
    }
    blocks.push_back(std::make_shared<ArrowRowsBlock>(batch, displays, i, 1, index));
    ++held->second.rows;
    held->second.lastUse = ++useClock_;
    lastWindow = w;
  }
  // The grid grows before the blocks go in, so their rows exist by then. Rows that were not
  // written are counted as well.
  if (next > before) controller_->setRowCount(next);
  if (!blocks.empty()) {
    controller_->cellsController().updateState([&](CellsModifier& modifier) {
      for (auto& block : blocks) modifier.putBlock(block);
    });
  }
  const auto bytes = std::int64_t(event.batch->ipcBytes().size());
  loadedBytes_ += bytes;
  // The batch's size is not split by row; the last window written to carries it for eviction.
  if (lastWindow) held_[*lastWindow].bytes += bytes;
  totalRows_ = totalRows_.value_or(0) + (next - before);
  evict();
  notify();
  // Rows now in view whose window is not held are read.
  pump();
  return true;
}

void VuduriTableLoader::applyPendingWatchBatches() {
  if (pendingWatch_.empty() || !controller_ || loading_ || streaming_) return;
  // Moved out before applying, so that events which arrive meanwhile gather in an empty list.
  auto pending = std::move(pendingWatch_);
  pendingWatch_.clear();
  if (!holdsEveryRow()) {
    scheduleRefresh();
    return;
  }
  for (const auto& event : pending) {
    // Checked again for every event, because applying one may have scheduled a refresh. That
    // refresh reads the table anew, so the remaining events need not be applied.
    if (!holdsEveryRow()) {
      scheduleRefresh();
      return;
    }
    applyWatchBatch(event);
  }
}

// Writes live rows over the rows with the same key and appends the others. Callers check
// holdsEveryRow() first, since an appended row goes right after the last grid row.
void VuduriTableLoader::applyWatchBatch(const DatasetTableWatchEvent& event) {
  if (!controller_ || columns_.empty() || !event.batch) return;
  const std::int64_t length = event.batch->length();
  if (length <= 0) return;
  // Without a key a live row cannot be told from the one it updates: only
  // inserts are appended, anything else reads the table again.
  if (!keyColumn_ && event.changeType != "insert") {
    scheduleRefresh();
    return;
  }
  applyBatchSchemaDisplay(event.batch->schema());
  auto batch = std::make_shared<const BatchColumns>(*event.batch, columns_);
  std::int64_t next = gridRowCount();
  const auto displays = displaysInOrder(controller_->columnDisplays(), columns_);
  std::vector<std::shared_ptr<ArrowRowsBlock>> blocks;
  for (std::int64_t i = 0; i < length; ++i) {
    if (!typeFilter_.passes(*batch, i)) continue;
    const auto key = rowKey(*batch, i, keyColumn_);
    std::int64_t index;
    if (auto found = key ? rowIndexByKey_.find(*key) : rowIndexByKey_.end(); found != rowIndexByKey_.end()) {
      index = found->second;
    } else {
      index = next++;
      // Recorded at once, so a second row with this key in the same batch overwrites the first
      // instead of being appended.
      if (key) rowIndexByKey_[*key] = index;
    }
    if (index >= gridRowCount()) controller_->setRowCount(index + 1);
    // Every shown column is written: one the live row lacks becomes empty.
    blocks.push_back(std::make_shared<ArrowRowsBlock>(batch, displays, i, 1, index));
    auto& window = held_[index / windowRows_];
    window.complete = true;
    // Row 250 in windows of 100 is in window 2 and makes it at least 250 - 200 + 1 = 51 rows long.
    window.rows = std::max(window.rows, index - (index / windowRows_) * windowRows_ + 1);
  }
  if (!blocks.empty()) {
    controller_->cellsController().updateState([&](CellsModifier& modifier) {
      for (auto& block : blocks) modifier.putBlock(block);
    });
  }
  const auto bytes = std::int64_t(event.batch->ipcBytes().size());
  loadedBytes_ += bytes;
  if (!held_.empty()) held_.rbegin()->second.bytes += bytes;
  totalRows_ = std::max(totalRows_.value_or(0), gridRowCount());
  notify();
}

void VuduriTableLoader::scheduleRefresh() {
  if (isSql() || loading_ || error_ || !source_.room) return;
  // Changes that come while the timer runs share its refresh, so a burst of events leads to one
  // new count.
  if (refreshTimer_.isActive()) return;
  const auto alive = lifetime_.weak();
  refreshTimer_ = async::Timer::singleShot(limits_.refreshDelay, [this, alive] {
    if (alive.expired()) return;
    // The generation is read when the timer fires; a reload or cancel before that stops the timer.
    auto task = refresh(generation_);
    task.ignore();
  });
}

async::Task<void> VuduriTableLoader::refresh(std::int64_t g) {
  co_await async::bind(lifetime_);
  // Set before the reads stop. It keeps pump() idle and, when there is a controller, the streaming
  // flag on, so live batches wait until the new count is known.
  refreshing_ = true;
  stopFetches();
  updateStreaming();
  try {
    const DatasetVersionRef at{source_.namespacePath, source_.branch, source_.version};
    auto counted = datasets().count(source_.table, whereOf(normalizedFilter()), at);
    const std::int64_t n = co_await counted;
    // refreshing_ is left alone here: the reload or cancel that moved the generation has reset it,
    // and a newer refresh may have set it since.
    if (g != generation_) co_return;
    // Cleared before pump() below, which starts no reads while it is set.
    refreshing_ = false;
    totalRows_ = n;
    if (!controller_) {
      if (!columns_.empty() && n > 0) {
        replaceController(std::make_shared<SharedVuduriController>(displays_, columns_, n));
      }
    } else {
      controller_->setRowCount(n);
      // Rows may have moved between windows: every window is read again;
      // those in view keep showing until their new rows arrive.
      const auto inView = windowsOf(visible_);
      std::vector<std::int64_t> dropped;
      for (auto& [index, window] : held_) {
        if (std::find(inView.begin(), inView.end(), index) == inView.end()) {
          dropped.push_back(index);
        } else {
          window.stale = true;
        }
      }
      for (auto index : dropped) clearWindow(index);
      for (auto it = held_.begin(); it != held_.end();) {
        if (it->first >= windowCount()) {
          it = held_.erase(it);
        } else {
          ++it;
        }
      }
      // The recorded positions may be wrong after rows moved; a whole-table fill records them
      // again.
      rowIndexByKey_.clear();
      // The table may fit the cache now, so filling it whole is tried again.
      fillStopped_ = false;
    }
    notify();
    pump();
  } catch (...) {
    if (g == generation_) {
      refreshing_ = false;
      failLoad(std::current_exception());
    }
  }
}

// ---- SQL mode

async::Task<void> VuduriTableLoader::loadSql(std::int64_t g) {
  // Runs the query, reads its rows and sees that the query is closed whether the read finishes,
  // fails, reaches a cap, is cancelled or is overtaken.
  co_await async::bind(lifetime_);
  const auto query = *normalizedText(source_.sqlQuery);
  auto executed = datasets().executeSql(query, source_.tableRefs.value_or(std::vector<TableRef>{}),
                                        DatasetBranchRef{source_.namespacePath, source_.branch});
  const DatasetSqlExecution result = co_await executed;
  // A statement yields no rows: the number of rows it affected is the whole result, and no
  // controller is made.
  if (const auto* statement = std::get_if<DatasetSqlStatement>(&result)) {
    if (g != generation_) co_return;
    rowsAffected_ = statement->rowsAffected;
    totalRows_ = 0;
    sqlRows_ = 0;
    loadedBytes_ = 0;
    loading_ = false;
    streaming_ = false;
    notify();
    co_return;
  }
  const auto& queryResult = std::get<DatasetSqlQuery>(result);
  const std::string id = queryResult.queryId;
  // Registered before anything else is awaited, so the destructor can cancel and close the query
  // if the loader goes away meanwhile.
  unclosedQueries_.insert(id);
  if (g != generation_) {
    // The view moved on before the query ran: it is let go of.
    auto cancelled = datasets().cancelSqlQuery(id);
    co_await cancelled;
    auto closed = closeSqlQuery(id);
    co_await closed;
    co_return;
  }
  const ArrowSchema* display = source_.displaySchema.get();
  activeQueryId_ = id;
  columns_ = selectableColumns(queryResult.schema, display);
  displays_ = columnDisplaysForSchema(queryResult.schema, columns_, display);
  skipped_ = skippedBinaryColumnCount(queryResult.schema, display);
  keyColumn_ = rowKeyColumn(columns_);
  loading_ = false;
  streaming_ = true;
  notify();

  auto read = std::make_shared<SqlRead>();
  read->queryId = id;
  sqlRead_ = read;
  auto reading = readSql(read, g);
  const SqlEnd end = co_await reading;
  // A reload may have put another read here while this one was ending, and that one must stay.
  if (sqlRead_ == read) sqlRead_.reset();
  // Cancelled by the user: the rows read so far are shown at once (unless
  // the view moved on again since); the query is closed after.
  if (end == SqlEnd::cancelled && read->cancelGeneration == generation_) finishSql(*read, true);
  // These ends can leave the query with rows still to send, so it is cancelled before it is
  // closed. After a user's cancel, cancel() has already asked for that.
  if (end == SqlEnd::stale || end == SqlEnd::cap) {
    auto cancelled = datasets().cancelSqlQuery(id);
    co_await cancelled;
  }
  if (activeQueryId_ == id) activeQueryId_.reset();
  auto closed = closeSqlQuery(id);
  co_await closed;
  // Rethrown after the close, so that a failed read does not leave its query open. runReload()
  // turns it into error_ if the load is still current.
  if (read->failure) std::rethrow_exception(read->failure);
  if (end == SqlEnd::cancelled || end == SqlEnd::stale || g != generation_) co_return;
  truncated_ = end == SqlEnd::cap;
  finishSql(*read, false);
}

async::Future<void> VuduriTableLoader::closeSqlQuery(const std::string& queryId) {
  // Removed before the request goes out, so the destructor does not close the same query a second
  // time.
  unclosedQueries_.erase(queryId);
  return datasets().closeSqlQuery(queryId);
}

async::Future<VuduriTableLoader::SqlEnd> VuduriTableLoader::readSql(std::shared_ptr<SqlRead> read, std::int64_t g) {
  auto future = read->end.future();
  auto stream = datasets().readSqlQuery(read->queryId);
  const auto alive = lifetime_.weak();
  // The read owns the subscription, so a callback that owned the read would keep both alive in a
  // cycle.
  std::weak_ptr<SqlRead> weak = read;
  // Batches are handled as they come; the next one is asked for only once
  // the handler has returned.
  read->subscription = stream.listen(
      [this, alive, weak, g](const ArrowRecordBatch& batch) {
        auto r = weak.lock();
        if (!r || alive.expired()) return;
        if (g != generation_) {
          // cancelGeneration tells a user's cancel, after which the rows are still shown, from a
          // reload, after which they are dropped.
          r->finish(r->cancelGeneration ? SqlEnd::cancelled : SqlEnd::stale);
          return;
        }
        try {
          const std::int64_t length = batch.length();
          // With a cap of 1000 and 950 rows held, a batch of 80 keeps 50. The batch is stored
          // whole and its entry in lengths limits what is shown.
          const auto keep = std::min(length, limits_.sqlRowCap - r->rows);
          r->batches.push_back(batch);
          r->lengths.push_back(std::max<std::int64_t>(0, keep));
          r->rows += std::max<std::int64_t>(0, keep);
          const auto bytes = std::int64_t(batch.ipcBytes().size());
          r->bytes += bytes;
          sqlRows_ = r->rows;
          loadedBytes_ += bytes;
          // The byte cap is tested after the batch is stored, so the total can pass it by part of
          // a batch.
          if (r->rows >= limits_.sqlRowCap || r->bytes >= limits_.sqlByteCap) {
            stopSqlProgress();
            notify();
            r->finish(SqlEnd::cap);
          } else {
            notifySqlProgress();
          }
        } catch (...) {
          r->failure = std::current_exception();
          r->finish(SqlEnd::done);
        }
      },
      [weak](std::exception_ptr error) {
        if (auto r = weak.lock()) {
          r->failure = error;
          r->finish(SqlEnd::done);
        }
      },
      [weak] {
        if (auto r = weak.lock()) r->finish(SqlEnd::done);
      });
  return future;
}

// Tells listeners at most about once per interval. With an interval of 100 and the last notice at
// 1000, a batch at 1030 sets a timer for the remaining 70, and further batches rely on that timer.
// Without it the last batches before a pause would go unreported.
void VuduriTableLoader::notifySqlProgress() {
  const std::int64_t now = async::now().micros();
  const std::int64_t interval = limits_.sqlProgressInterval.count();
  if (!sqlProgressHeardAt_ || now - *sqlProgressHeardAt_ >= interval) {
    sqlProgressTimer_.cancel();
    sqlProgressHeardAt_ = now;
    notify();
    return;
  }
  if (sqlProgressTimer_.isActive()) return;
  const auto alive = lifetime_.weak();
  sqlProgressTimer_ = async::Timer::singleShot(async::Duration(*sqlProgressHeardAt_ + interval - now), [this, alive] {
    if (alive.expired() || !streaming_) return;
    sqlProgressHeardAt_ = async::now().micros();
    notify();
  });
}

void VuduriTableLoader::stopSqlProgress() {
  sqlProgressTimer_.cancel();
  // Forgotten, so that the first batch of the next read is reported at once.
  sqlProgressHeardAt_.reset();
}

void VuduriTableLoader::finishSql(SqlRead& read, bool cancelled) {
  stopSqlProgress();
  const std::int64_t rows = read.rows;
  cancelled_ = cancelled;
  totalRows_ = rows;
  sqlRows_ = rows;
  loading_ = false;
  streaming_ = false;
  if (!columns_.empty() && rows > 0) {
    auto controller = std::make_shared<SharedVuduriController>(displays_, columns_, rows);
    // The rows go in before the grid has the controller, in one change: the
    // grid takes in a whole result, not a change per batch. The batches of a
    // result mostly share their schema: its markings are read once.
    std::vector<VuduriCellBlockPtr> blocks;
    blocks.reserve(read.batches.size());
    const ArrowSchema* marked = nullptr;
    std::vector<ColumnDisplay> displays;
    // Grid row of the next batch: batches of 100 and 50 kept rows start at 0 and 100.
    std::int64_t start = 0;
    for (std::size_t i = 0; i < read.batches.size(); ++i) {
      const std::int64_t count = read.lengths[i];
      if (count <= 0) continue;
      const ArrowSchema& schema = read.batches[i].schema();
      if (!marked || !(schema == *marked)) {
        // The first batch needs its displays worked out even if it adds no marking, hence the
        // second condition.
        if (markBatchDisplays(*controller, schema) || !marked) {
          displays = displaysInOrder(controller->columnDisplays(), columns_);
        }
        marked = &schema;
      }
      auto batch = std::make_shared<const BatchColumns>(read.batches[i], columns_);
      blocks.push_back(std::make_shared<ArrowRowsBlock>(batch, displays, 0, count, start,
                                                        typeFilter_.hiddenRows(*batch, 0, count)));
      start += count;
    }
    controller->cellsController().updateState([&](CellsModifier& modifier) {
      for (const auto& block : blocks) modifier.putBlock(block);
    });
    replaceController(controller);
  } else {
    replaceController(nullptr);
  }
  notify();
}

// ---- Cancel and status

void VuduriTableLoader::cancel() {
  // Bumped so that running loads and reads stop counting as current. Rows already in the
  // controller stay.
  ++generation_;
  refreshTimer_.cancel();
  stopSqlProgress();
  refreshing_ = false;
  stopFetches();
  // Windows in view can still be read when the user scrolls, but the rest of the table is no
  // longer filled in behind them.
  fillStopped_ = true;
  if (sqlRead_) {
    // Holds the number just reached, set before finish() wakes loadSql(). That call shows the
    // partial rows if generation_ still equals it, which a reload in between would prevent.
    sqlRead_->cancelGeneration = generation_;
    sqlRead_->finish(SqlEnd::cancelled);
  }
  cancelActiveSqlQuery();
  settleRequests();
  loading_ = false;
  streaming_ = false;
  // Without a known total, as during a SQL read, the rows loaded so far stand as the total.
  if (!totalRows_) totalRows_ = loadedRows();
  notify();
}

VuduriTableStatus VuduriTableLoader::status() const {
  VuduriTableStatus status;
  status.isSql = isSql();
  status.isLoading = loading_;
  status.isStreaming = streaming_;
  status.totalRows = totalRows_;
  status.loadedRows = loadedRows();
  status.loadedBytes = loadedBytes_;
  status.skippedBinaryColumns = skipped_;
  status.rowsAffected = rowsAffected_;
  status.isCancelled = cancelled_;
  status.isTruncated = truncated_;
  return status;
}

}  // namespace tandrel::data_grid
