/*
 * Mirrors one dataset table into the in-memory entry list and keeps it current. open makes sure
 * the table exists, then feeds watch events to handleWatchEvent, which fills the list from the
 * snapshot and afterwards applies upserts and deletes. A delete that names nothing goes through
 * startRefresh to a full search instead. The closed_ flag silences watch failures and late search
 * answers, and the generation counter decides between overlapping searches.
 */
#include "tandrel_agents/thread_lists/thread_list_dataset.h"

#include <QRegularExpression>
#include <QString>
#include <utility>
#include <vector>

#include "arrow/data_types.h"
#include "async/uncaught.h"
#include "async/waiting.h"
#include "core/errors.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel/client/room_client.h"

namespace tandrel {

namespace {

// Rows without a usable path are skipped, so the result can be shorter than the input, and even
// empty for a batch that has rows.
std::vector<ThreadListEntry> entriesOf(const std::vector<ArrowRow>& rows) {
  std::vector<ThreadListEntry> entries;
  entries.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto entry = ThreadListEntry::fromDatasetRow(row)) entries.push_back(std::move(*entry));
  }
  return entries;
}

QString folded(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text).trimmed().toLower() : QString();
}

ArrowSchema threadListSchema() {
  const auto& utf8 = ArrowUtf8Type::plain();
  return ArrowSchema({ArrowField("path", utf8, false), ArrowField("name", utf8, true),
                      ArrowField("created_at", utf8, true), ArrowField("modified_at", utf8, true)});
}

}  // namespace

DatasetThreadStorageRepository::DatasetThreadStorageRepository(std::string_view reference, RoomClient& room)
    : room_(room), reference_(DatasetThreadListRef::parse(reference)) {}

// The watch callbacks hold a raw this, so the subscription must end before the members go.
DatasetThreadStorageRepository::~DatasetThreadStorageRepository() { watch_.cancel(); }

async::Task<void> DatasetThreadStorageRepository::ensureTable() {
  DatasetBranchRef at;
  at.namespacePath = reference_.namespacePath;
  auto creating =
      room_.datasets().createTableWithSchema(reference_.table, threadListSchema(), at, CreateMode::createIfNotExists);
  co_await creating;
}

async::Task<void> DatasetThreadStorageRepository::open() {
  co_await async::bind(lifetime_);
  closed_ = false;
  auto ensuring = ensureTable();
  co_await ensuring;

  async::Completer<void> opened;
  // The member is set before listening, so that a handler called early finds it. The event lambda
  // completes its own copy while the error and done handlers test opened_, which works only if
  // copies share one state.
  opened_ = opened;
  watch_ = room_.datasets()
               .watchTable(reference_.table, reference_.namespacePath)
               .listen(
                   [this, opened](const DatasetTableWatchEvent& event) mutable {
                     // The event is applied first, whatever the state of the completer: after open
                     // has finished, this call still carries the deltas.
                     if (handleWatchEvent(event) && !opened.isCompleted()) opened.complete();
                   },
                   [this](std::exception_ptr error) { onWatchError(std::move(error)); }, [this] { onWatchDone(); });
  auto waiting = opened.future();
  co_await waiting;
}

void DatasetThreadStorageRepository::onWatchError(std::exception_ptr error) {
  if (closed_) return;
  if (opened_ && !opened_->isCompleted()) {
    opened_->completeError(std::move(error));
    return;
  }
  async::reportUncaught(error, "dataset thread list watch");
}

void DatasetThreadStorageRepository::onWatchDone() {
  if (closed_ || !opened_ || opened_->isCompleted()) return;
  opened_->completeError(StateError("Dataset thread list watch closed before initial snapshot."));
}

bool DatasetThreadStorageRepository::handleWatchEvent(const DatasetTableWatchEvent& event) {
  const auto rows = event.batch ? event.batch->toRows() : std::vector<ArrowRow>();
  auto entries = entriesOf(rows);
  const bool hasRows = !rows.empty();

  if (event.phase == DatasetTableWatchPhase::initial) {
    // Snapshot rows go in without a notification until the ready event, which reports the end to
    // open by returning true.
    for (auto& entry : entries) entries_.put(std::move(entry));
    if (event.event == "ready") {
      initialSnapshotReady_ = true;
      return true;
    }
    if (initialSnapshotReady_ && hasRows) notifyListeners();
    return false;
  }
  if (event.event == "ready") return false;

  const QString changeType = folded(event.changeType);
  // A predicate alone marks a delete, whatever the change type says.
  const bool removes = changeType == u"deleted" || changeType == u"delete" || changeType == u"removed" ||
                       changeType == u"remove" || event.predicate.has_value() || folded(event.event) == u"delete";
  if (removes) {
    bool removed = false;
    // remove stands left of || so that it runs for each entry; the other way round, the first hit
    // would stop further removals.
    for (const auto& entry : entries) removed = entries_.remove(entry.path) || removed;
    const auto predicatePath = threadPathFromDeletePredicate(event.predicate);
    if (predicatePath) removed = entries_.remove(*predicatePath) || removed;
    // Nothing tells which threads went, as with the predicate name = 'x', so the table is read
    // again.
    if (!hasRows && !predicatePath) {
      startRefresh();
      return false;
    }
    if (removed || !hasRows) notifyListeners();
    return false;
  }

  if (entries.empty()) return false;
  for (auto& entry : entries) entries_.put(std::move(entry));
  notifyListeners();
  return false;
}

void DatasetThreadStorageRepository::startRefresh() {
  // The counter rises before the search starts: if search 1 is still running when 2 begins, 1
  // compares its generation with 2 and drops its rows.
  auto refresh = refreshEntries(++refreshGeneration_);
  refresh.ignore();
  runningRefresh_ = std::move(refresh);
}

async::Task<void> DatasetThreadStorageRepository::refreshEntries(std::uint64_t generation) {
  co_await async::bind(lifetime_);
  if (closed_) co_return;
  DatasetSearch search;
  search.namespacePath = reference_.namespacePath;
  search.select = std::vector<std::string>{"path", "name", "created_at", "modified_at"};
  auto searching = room_.datasets().searchTable(reference_.table, std::move(search));
  const ArrowTable table = co_await searching;
  // A newer refresh has started meanwhile: its answer is the one to keep.
  if (closed_ || generation != refreshGeneration_) co_return;
  entries_.replaceAll(entriesOf(table.toRows()));
  notifyListeners();
}

async::Task<void> DatasetThreadStorageRepository::close() {
  co_await async::bind(lifetime_);
  Subscription watch = std::move(watch_);
  initialSnapshotReady_ = false;
  // Set before the cancel, so that an error or done callback it might cause is ignored, and a
  // search still under way drops its answer.
  closed_ = true;
  watch.cancel();
  auto refresh = std::exchange(runningRefresh_, std::nullopt);
  if (refresh) {
    // A refresh's failure changes nothing.
    auto ended = async::settled(*refresh);
    (void)co_await ended;
  }
}

std::optional<std::string> DatasetThreadStorageRepository::threadPathFromDeletePredicate(
    const std::optional<std::string>& predicate) {
  if (!predicate) return std::nullopt;
  const QString trimmed = QString::fromStdString(*predicate).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  static const QRegularExpression pattern(QStringLiteral(R"(^path\s*=\s*(['"])(.*)\1$)"),
                                          QRegularExpression::CaseInsensitiveOption);
  // PATH = 'it''s' matches and captures it''s, which becomes it's. The closing quote must be of
  // the same kind as the opening one.
  const auto match = pattern.match(trimmed);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(2).replace(QStringLiteral("''"), QStringLiteral("'")).toStdString();
}

}  // namespace tandrel
