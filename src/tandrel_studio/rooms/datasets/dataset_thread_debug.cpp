/*
 * Reads dataset thread paths and keeps a table's watch and list of message types up to date. The
 * constructor, or update with a new room, path or active flag, starts connectWatch and loadTypes
 * side by side. Watch events go through handleWatchEvent to the seen types and the live stream,
 * and errors through handleWatchError to a retry or the stored error. Both the query and the live
 * rows write the seen types through setTypes. Generation counters drop work a newer call has
 * replaced, and callbacks test a weak lifetime token before touching the object.
 */
#include "tandrel_studio/rooms/datasets/dataset_thread_debug.h"

#include "arrow/record_batch.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"

#include <QString>

#include <algorithm>

namespace tandrel::studio {
namespace {

bool datasetThreadDebugIsBlank(const std::string& text) { return QString::fromStdString(text).trimmed().isEmpty(); }

// A row's "type" when it is text that is not blank, exactly as written.
std::optional<std::string> datasetThreadDebugRowType(const ArrowRow& row) {
  const auto* value = row.find("type");
  if (!value || value->kind() != ArrowValue::Kind::text) return std::nullopt;
  if (datasetThreadDebugIsBlank(value->text())) return std::nullopt;
  return value->text();
}

}  // namespace

StudioDatasetThreadRef StudioDatasetThreadRef::parse(std::string_view path) {
  // Builds the error without throwing it, and carries the path as given, not the trimmed copy.
  const auto fail = [&](const char* message) { return ArgumentError("url", message, std::string(path)); };
  const QString trimmed = QString::fromUtf8(path.data(), qsizetype(path.size())).trimmed();
  const QString prefix = QString::fromLatin1(kDatasetThreadPathPrefix.data(), qsizetype(kDatasetThreadPathPrefix.size()));
  if (!trimmed.startsWith(prefix)) throw fail("dataset thread URL must start with dataset://");
  const QString rest = trimmed.mid(prefix.size());
  if (rest.startsWith('/')) throw fail("dataset thread URL must use dataset://path");
  std::vector<std::string> pieces;
  for (const QString& piece : rest.split('/')) {
    auto decoded = decodeRouteSegment(piece.trimmed());
    if (!decoded.empty()) pieces.push_back(std::move(decoded));
  }
  if (pieces.empty()) throw fail("dataset thread URL must include a table name");
  StudioDatasetThreadRef ref;
  ref.table = std::move(pieces.back());
  pieces.pop_back();
  if (!pieces.empty()) ref.namespacePath = std::move(pieces);
  return ref;
}

bool isDatasetThreadPath(std::string_view path) { return path.starts_with(kDatasetThreadPathPrefix); }

std::optional<std::string> datasetTypeFilter(const std::optional<std::string>& selectedType) {
  if (!selectedType || datasetThreadDebugIsBlank(*selectedType)) return std::nullopt;
  std::string filter = "type = '";
  // Doubling keeps a quote inside the SQL literal: it's becomes type = 'it''s'.
  for (const char c : *selectedType) {
    filter += c;
    if (c == '\'') filter += '\'';
  }
  filter += '\'';
  return filter;
}

bool isStudioDatasetTableNotFoundError(const std::exception_ptr& error) {
  if (!error) return false;
  // A room error's what() is its message.
  const auto text = QString::fromStdString(describeError(error)).toLower();
  // The match is on wording alone, so an error of any kind containing one of these phrases leads
  // handleWatchError to retry instead of reporting it.
  return text.contains(QLatin1String("not found")) || text.contains(QLatin1String("does not exist")) ||
         text.contains(QLatin1String("unknown table"));
}

std::string shortDatasetTypeLabel(std::string_view type) {
  constexpr std::string_view kPrefix = "tandrel.";
  if (type.starts_with(kPrefix)) type.remove_prefix(kPrefix.size());
  return std::string(type);
}

std::vector<std::string> withoutRepeatedTypes(const std::vector<std::string>& types) {
  std::vector<std::string> out;
  for (const auto& type : types) {
    // The linear search keeps first-seen order, which a set would lose: b, a, b becomes b, a.
    if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(type);
  }
  return out;
}

// ---- StudioDatasetThreadDebugTableState

StudioDatasetThreadDebugTableState::StudioDatasetThreadDebugTableState(Inputs inputs, TypesCallback onTypes,
                                                                       std::function<void()> onChanged,
                                                                       async::FrameScheduler& frames)
    : inputs_(std::move(inputs)), onTypes_(std::move(onTypes)), onChanged_(std::move(onChanged)), frames_(frames) {
  // A path that does not parse leaves ref_ empty instead of failing construction; connectWatchNow
  // parses it again and puts the message in error_.
  try {
    ref_ = StudioDatasetThreadRef::parse(inputs_.path);
  } catch (const ArgumentError&) {
    ref_.reset();
  }
  if (inputs_.active) {
    connectWatch();
    loadTypes().ignore();
  }
}

StudioDatasetThreadDebugTableState::~StudioDatasetThreadDebugTableState() {
  disconnectWatch();
  lifetime_.end();
  if (!liveEvents_.isClosed()) liveEvents_.close();
}

void StudioDatasetThreadDebugTableState::update(Inputs inputs) {
  // Both comparisons must come before the move below, which overwrites the old inputs.
  const bool started = inputs.room != inputs_.room || inputs.path != inputs_.path;
  const bool activeChanged = inputs.active != inputs_.active;
  inputs_ = std::move(inputs);
  if (started) {
    try {
      ref_ = StudioDatasetThreadRef::parse(inputs_.path);
    } catch (const ArgumentError&) {
      ref_.reset();
    }
    error_.reset();
    awaitingTable_ = false;
    seenTypes_.clear();
    // Called directly because setTypes would see an empty list equal to the one just cleared and
    // stay silent.
    if (onTypes_) onTypes_({});
  }
  if (started || activeChanged) {
    if (inputs_.active) {
      connectWatch();
      loadTypes().ignore();
    } else {
      disconnectWatch();
    }
  }
  changed();
}

void StudioDatasetThreadDebugTableState::connectWatch() {
  // Each call makes callbacks queued earlier out of date: if two calls in one frame take
  // generations 4 and 5, only the callback holding 5 connects.
  const auto generation = ++watchGeneration_;
  retry_.cancel();
  watch_.cancel();
  watching_ = false;
  frames_.addPostFrameCallback([this, alive = lifetime_.weak(), generation] {
    // The lifetime token is tested first because the other conditions read members of an object
    // that may be gone.
    if (alive.expired() || !inputs_.active || watchGeneration_ != generation) return;
    connectWatchNow();
  });
}

void StudioDatasetThreadDebugTableState::connectWatchNow() {
  try {
    const auto ref = StudioDatasetThreadRef::parse(inputs_.path);
    if (!inputs_.room) throw StateError("not connected to the room");
    auto events = inputs_.room->datasets().watchTable(ref.table, ref.namespacePath);
    const auto alive = lifetime_.weak();
    watch_ = events.listen(
        [this, alive](const DatasetTableWatchEvent& event) {
          if (!alive.expired()) handleWatchEvent(event);
        },
        [this, alive](std::exception_ptr error) {
          if (!alive.expired()) handleWatchError(error);
        });
    watching_ = true;
    changed();
  } catch (...) {
    setError(describeError(std::current_exception()));
  }
}

void StudioDatasetThreadDebugTableState::disconnectWatch() {
  // Also stops a connect still waiting for its post-frame callback, which cancelling the
  // subscription would not reach.
  ++watchGeneration_;
  retry_.cancel();
  watch_.cancel();
  watching_ = false;
}

void StudioDatasetThreadDebugTableState::handleWatchEvent(const DatasetTableWatchEvent& event) {
  if (awaitingTable_) {
    // Any event, the snapshot's included, means the table is there now.
    awaitingTable_ = false;
    ++tableAppearances_;
    changed();
  }
  // The initial phase ends here; only later events clear the error, add types and reach
  // liveEvents.
  if (event.phase == DatasetTableWatchPhase::initial) return;
  setError(std::nullopt);
  // Types are noted before the event is forwarded, so a listener that reads seenTypes finds this
  // batch's types included.
  noteWatchEventTypes(event);
  if (!liveEvents_.isClosed()) liveEvents_.add(event);
}

void StudioDatasetThreadDebugTableState::handleWatchError(const std::exception_ptr& error) {
  watch_.release();
  watching_ = false;
  if (isStudioDatasetTableNotFoundError(error)) {
    awaitingTable_ = true;
    error_.reset();
    retry_.cancel();
    // Retrying through connectWatch takes a fresh generation and repeats the active check. Another
    // missing-table answer comes back here and sets the next timer.
    retry_ = async::Timer::singleShot(kRetryDelay, [this, alive = lifetime_.weak()] {
      if (!alive.expired()) connectWatch();
    });
    changed();
    return;
  }
  setError(describeError(error));
}

void StudioDatasetThreadDebugTableState::noteWatchEventTypes(const DatasetTableWatchEvent& event) {
  // Rows of a delete add no types, and types already seen stay listed. Either field may mark the
  // delete.
  if (!event.batch || event.event == "delete" || event.changeType == "delete") return;
  // Collecting in a copy lets setTypes compare with the old list and call back at most once per
  // batch.
  auto types = seenTypes_;
  for (const auto& row : event.batch->toRows()) {
    const auto type = datasetThreadDebugRowType(row);
    if (type && std::find(types.begin(), types.end(), *type) == types.end()) types.push_back(*type);
  }
  setTypes(types);
}

void StudioDatasetThreadDebugTableState::setTypes(const std::vector<std::string>& types) {
  auto unique = withoutRepeatedTypes(types);
  // The comparison includes order, so the same types in another order count as a change.
  if (unique == seenTypes_) return;
  seenTypes_ = std::move(unique);
  if (onTypes_) {
    // The callback gets a copy because it may call update, which clears seenTypes_ while the
    // argument is still in use.
    const std::vector<std::string> copy = seenTypes_;
    onTypes_(copy);
  }
}

async::Task<void> StudioDatasetThreadDebugTableState::loadTypes() {
  const auto generation = ++typeLoadGeneration_;
  std::vector<std::string> types;
  try {
    const auto ref = StudioDatasetThreadRef::parse(inputs_.path);
    if (!inputs_.room) throw StateError("not connected to the room");
    TableRef table;
    table.name = ref.table;
    table.namespacePath = ref.namespacePath;
    table.alias = kThreadMessagesAlias;
    std::vector<TableRef> tables{table};
    auto query = inputs_.room->datasets().sqlTable(kThreadTypesQuery, std::move(tables));
    co_await async::bind(lifetime_);
    const ArrowTable result = co_await query;
    // A newer loadTypes may have started during the wait. If load 1 answers after load 2 began,
    // its result is dropped here, and the same test in the catch keeps its late failure from
    // emptying the newer list.
    if (typeLoadGeneration_ != generation) co_return;
    for (const auto& row : result.toRows()) {
      if (auto type = datasetThreadDebugRowType(row)) types.push_back(std::move(*type));
    }
  } catch (...) {
    // A failed query (a missing table among them) lists no types.
    if (typeLoadGeneration_ != generation) co_return;
    types.clear();
  }
  setTypes(types);
}

void StudioDatasetThreadDebugTableState::setError(std::optional<std::string> error) {
  // Each live event clears the error, so without this test every event would trigger onChanged_.
  if (error == error_) return;
  error_ = std::move(error);
  changed();
}

void StudioDatasetThreadDebugTableState::changed() {
  if (onChanged_) onChanged_();
}

}  // namespace tandrel::studio
