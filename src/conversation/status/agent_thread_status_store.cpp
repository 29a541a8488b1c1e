/*
 * Folds the agent messages of a room into per-thread state: a status, the pending user turns and
 * the live tool calls, each in a map keyed by trimmed thread id, beside a set of known threads.
 * apply picks a step from the message type, marks the thread as known and hands the message to one
 * handler, which reports whether it changed something. Tool call messages feed the live
 * accumulators even before a status exists, so a later status message can take its byte count from
 * them. state then joins status and pending turns into a copy for views. Nothing here takes a
 * lock, so concurrent calls on one store need ordering from outside.
 */
#include "conversation/status/agent_thread_status_store.h"

#include "async/clock.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <algorithm>
#include <chrono>

namespace tandrel::chat {

namespace {

// A start time the agent reports is believed only this close to our own
// clock; a farther one (a clock off by minutes, a stale status) is now.
constexpr std::int64_t kStartTimeToleranceMicros = 120'000'000;

// Trims and lowercases ASCII letters before comparing, so " Busy " gives "busy". Another word
// gives no mode at all, and readers then fall back to "busy" where there is a status text.
std::optional<std::string> statusMode(const std::optional<std::string>& mode) {
  if (!mode) return std::nullopt;
  std::string lower(chatTrimmedView(*mode));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  if (lower == "busy" || lower == "steerable") return lower;
  return std::nullopt;
}

// Absent and blank times both count as not reported, which leaves the choice of a start time to
// statusStartedAt.
std::optional<Timestamp> parsedStart(const std::optional<std::string>& startedAt) {
  if (!startedAt) return std::nullopt;
  const std::string_view trimmed = chatTrimmedView(*startedAt);
  if (trimmed.empty()) return std::nullopt;
  return Timestamp::parseIso8601(trimmed);
}

// A previous start wins over a reported one, so a repeated status does not restart the elapsed
// time. Without one, a start reported 90 seconds ago is taken (90,000,000 is within 120,000,000
// microseconds), while one from 10 minutes ago is replaced by now.
Timestamp statusStartedAt(const std::optional<Timestamp>& parsed, const std::optional<Timestamp>& previous) {
  if (previous) return *previous;
  const Timestamp now = async::now();
  if (parsed) {
    const std::int64_t distance = parsed->micros() - now.micros();
    if (distance >= -kStartTimeToleranceMicros && distance <= kStartTimeToleranceMicros) return *parsed;
  }
  return now;
}

// Zero passes here, as "no lines changed" is a real count; positiveIntValue drops it, because a
// byte count of zero is treated as no count.
std::optional<std::int64_t> nonNegativeIntValue(const std::optional<std::int64_t>& value) {
  if (value && *value >= 0) return value;
  return std::nullopt;
}

std::optional<std::int64_t> positiveIntValue(const std::optional<std::int64_t>& value) {
  if (value && *value >= 1) return value;
  return std::nullopt;
}

// Cuts times down to milliseconds for sameAs, so that a difference in microseconds alone does not
// count as a change.
std::optional<std::int64_t> millisOf(const std::optional<Timestamp>& time) {
  if (!time) return std::nullopt;
  return time->millis();
}

bool hasStatusText(const AgentThreadMessageStatus& status) {
  return status.status && !chatTrimmedView(*status.status).empty();
}

// The pointer goes into the vector, so it must not be used after an entry is added to or erased
// from that list.
PendingAgentMessage* findPending(std::vector<PendingAgentMessage>& turns, std::string_view id) {
  const auto it = std::find_if(turns.begin(), turns.end(), [&](const PendingAgentMessage& m) { return m.id == id; });
  return it == turns.end() ? nullptr : &*it;
}

bool erasePending(std::vector<PendingAgentMessage>& turns, std::string_view id) {
  return std::erase_if(turns, [&](const PendingAgentMessage& m) { return m.id == id; }) > 0;
}

// Leaves out the id because upsertPending has already matched the two records by it. A field that
// is not compared here will not trigger a replacement when it alone differs.
bool samePendingContent(const PendingAgentMessage& a, const PendingAgentMessage& b) {
  return a.type == b.type && a.text == b.text && a.attachments == b.attachments && a.senderName == b.senderName &&
         a.awaitingAcceptance == b.awaitingAcceptance && a.awaitingApplication == b.awaitingApplication;
}

// The larger of the stored count and the snapshot's, when it has one.
std::optional<std::int64_t> foldedBytes(const AgentThreadMessageStatus& old, const ToolCallStatusSnapshot& snapshot) {
  // The count can only grow here: with 500 stored and 300 in the snapshot the result stays 500,
  // and a missing stored count is taken as 0.
  if (!snapshot.bytes) return old.totalBytes;
  return std::max(old.totalBytes.value_or(0), *snapshot.bytes);
}

// What a message does to the store, by its type; other types do nothing.
enum class Step {
  status,
  turnInput,
  accepted,
  started,
  steered,
  argumentsDelta,
  toolCallState,
  toolCallEnded,
  startRejected,
  steerRejected,
  turnEnd,
};

// Several types share a step: starts and steers are both turn input, and a cleared thread is
// handled like an ended turn. A type that is not in the table gives no step, and apply then
// ignores the message without marking the thread as known.
std::optional<Step> stepOf(std::string_view type) {
  static constexpr std::pair<std::string_view, Step> kSteps[] = {
      {AgentThreadStatus::kType, Step::status},
      {TurnStart::kType, Step::turnInput},
      {TurnSteer::kType, Step::turnInput},
      {TurnStartAccepted::kType, Step::accepted},
      {TurnSteerAccepted::kType, Step::accepted},
      {TurnStarted::kType, Step::started},
      {TurnSteered::kType, Step::steered},
      {AgentToolCallArgumentsDelta::kType, Step::argumentsDelta},
      {AgentToolCallPending::kType, Step::toolCallState},
      {AgentToolCallInProgress::kType, Step::toolCallState},
      {AgentToolCallStarted::kType, Step::toolCallState},
      {AgentToolCallEnded::kType, Step::toolCallEnded},
      {TurnStartRejected::kType, Step::startRejected},
      {TurnSteerRejected::kType, Step::steerRejected},
      {TurnEnded::kType, Step::turnEnd},
      {ThreadCleared::kType, Step::turnEnd},
  };
  for (const auto& [text, step] : kSteps) {
    if (text == type) return step;
  }
  return std::nullopt;
}

// Finds by string_view without building a key string, which works because the maps compare with
// std::less<>. The pointer stays valid while other keys come and go, but not after its own entry
// is erased.
template <class Map>
auto* lookup(Map& map, std::string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// Includes bytesFromStatus, so the same count from a different source is stored anew.
bool AgentThreadMessageStatus::sameAs(const AgentThreadMessageStatus& other) const {
  return status == other.status && mode == other.mode && turnId == other.turnId &&
         pendingItemId == other.pendingItemId && totalBytes == other.totalBytes &&
         bytesFromStatus == other.bytesFromStatus && linesAdded == other.linesAdded &&
         linesRemoved == other.linesRemoved && millisOf(startedAt) == millisOf(other.startedAt);
}

bool ChatThreadStatusState::hasStatus() const { return status && !chatTrimmedView(*status).empty(); }

// Returns false for messages that are not about a thread, have a blank thread id or have a type
// without a step. The thread is trimmed once here, and the handlers rely on receiving that trimmed
// path as their key.
bool AgentThreadMessageStatusStore::apply(const AgentMessage& message) {
  const auto* thread = message.as<AgentThreadMessage>();
  if (!thread) return false;
  const std::string_view trimmed = chatTrimmedView(thread->threadId());
  const auto step = stepOf(message.type());
  if (trimmed.empty() || !step) return false;
  // The mark is set before the handler runs, so hasThread holds even when the handler reports no
  // change. path refers to the string inside the set, which stays in place because no handler
  // erases from knownThreads_.
  auto known = knownThreads_.find(trimmed);
  if (known == knownThreads_.end()) known = knownThreads_.emplace(std::string(trimmed)).first;
  const std::string& path = *known;

  // The kinds follow from the types, so the casts only guard against a kind
  // table that says otherwise.
  switch (*step) {
    case Step::status: {
      const auto* status = message.as<AgentThreadStatus>();
      return status && applyStatus(path, *status);
    }
    case Step::turnInput: return applyTurnInput(path, *thread);
    case Step::accepted: {
      const auto* accepted = message.as<TurnStartAccepted>();
      return accepted && applyAccepted(path, *accepted);
    }
    case Step::started: {
      const auto* started = message.as<TurnStarted>();
      return started && markPendingApplied(path, started->sourceMessageId(), started->turnId());
    }
    // A steer joins the turn that is already running, so no turn id is passed and the stored
    // status is left as it is.
    case Step::steered: {
      const auto* steered = message.as<TurnSteered>();
      return steered && markPendingApplied(path, steered->sourceMessageId(), std::nullopt);
    }
    case Step::argumentsDelta: {
      const auto* delta = message.as<AgentToolCallArgumentsDelta>();
      return delta && applyToolCallArgumentsDelta(path, *delta);
    }
    case Step::toolCallState: {
      const auto* state = message.as<AgentToolCallStateMessage>();
      return state && applyToolCallLifecycle(path, *state);
    }
    case Step::toolCallEnded: {
      const auto* ended = message.as<AgentToolCallEnded>();
      return ended && clearToolCallBytes(path, *ended);
    }
    case Step::startRejected: {
      const auto* rejected = message.as<TurnStartRejected>();
      return rejected && removePending(path, rejected->sourceMessageId());
    }
    case Step::steerRejected: {
      const auto* rejected = message.as<TurnSteerRejected>();
      return rejected && removePending(path, rejected->sourceMessageId());
    }
    case Step::turnEnd: return endTurn(path);
  }
  return false;
}

// ---- Thread status

bool AgentThreadMessageStatusStore::applyStatus(const std::string& path, const AgentThreadStatus& message) {
  // old points at the entry that is replaced or erased at the end, so the values to carry over
  // must be read from it before that.
  const AgentThreadMessageStatus* old = lookup(statuses_, path);
  AgentThreadMessageStatus next;
  next.status = chatCleanText(message.status());
  next.mode = statusMode(message.mode());
  next.turnId = chatCleanText(message.turnId());
  next.pendingItemId = chatCleanText(message.pendingItemId());
  // The start time is carried over only while text, turn and item all stay the same. A new item
  // under the same text therefore gets a fresh start, though the counts below may still carry
  // over.
  const bool same = old && old->status == next.status && old->turnId == next.turnId &&
                    old->pendingItemId == next.pendingItemId;
  if (next.status) {
    next.startedAt = statusStartedAt(parsedStart(message.startedAt()), same ? old->startedAt : std::nullopt);
  }
  const bool sameText = old && old->status == next.status;

  // The byte count is sought in three places: a positive number in the message, then the live
  // arguments of the pending item, then the old status. The last applies only when the message
  // gives no number and the text is unchanged. With 500 stored and no live count, a message
  // without a number keeps 500, and one with 0 clears it.
  const auto bytes = message.totalBytes();
  next.totalBytes = positiveIntValue(bytes);
  // Set before the fallbacks, so that a count taken from the tool call or from the old status is
  // not marked as the message's own.
  next.bytesFromStatus = next.totalBytes.has_value();
  if (!next.totalBytes) next.totalBytes = toolArgumentBytes(path, next.pendingItemId);
  if (!next.totalBytes && !bytes && sameText) next.totalBytes = old->totalBytes;

  const auto added = message.linesAdded();
  // A reported 0 is stored as 0. A negative number is dropped, and since the message did report
  // something, the old count is not carried over in its place.
  next.linesAdded = nonNegativeIntValue(added);
  if (!next.linesAdded && !added && sameText) next.linesAdded = old->linesAdded;
  const auto removed = message.linesRemoved();
  next.linesRemoved = nonNegativeIntValue(removed);
  if (!next.linesRemoved && !removed && sameText) next.linesRemoved = old->linesRemoved;

  // A report with nothing in it removes the entry, so that state finds no status rather than an
  // empty one.
  if (!next.status && !next.mode && !next.startedAt && !next.turnId && !next.pendingItemId && !next.totalBytes &&
      !next.linesAdded && !next.linesRemoved) {
    statuses_.erase(path);
    return true;
  }
  // Repeated status messages end here, which spares callers a rebuild.
  if (old && old->sameAs(next)) return false;
  statuses_.insert_or_assign(path, std::move(next));
  return true;
}

// Gives nothing when the status names no item or the thread has no live calls; applyStatus then
// goes on to its next fallback.
std::optional<std::int64_t> AgentThreadMessageStatusStore::toolArgumentBytes(
    const std::string& path, const std::optional<std::string>& itemId) const {
  if (!itemId) return std::nullopt;
  const auto* calls = lookup(liveToolCalls_, path);
  return calls ? calls->totalBytes(*itemId) : std::nullopt;
}

// ---- Pending turns

bool AgentThreadMessageStatusStore::applyTurnInput(const std::string& path, const AgentThreadMessage& message) {
  // A record needs an id because acceptance, application and rejection messages find it by that
  // id; without one it could only leave with the whole turn.
  PendingAgentMessage record = PendingAgentMessage::fromTurnInputMessage(message);
  if (chatTrimmedView(record.id).empty()) return false;
  return upsertPending(path, std::move(record));
}

// Adds, replaces or removes one record by id. Replacing happens in place, so a turn keeps its
// position in the list when its content changes; new records go to the end.
bool AgentThreadMessageStatusStore::upsertPending(const std::string& path, PendingAgentMessage record) {
  PendingTurns& turns = pending_[path];
  // A record that would show nothing is not kept, and it also takes out an earlier one with the
  // same id. The list is dropped when empty, since pending_[path] above may just have created it.
  if (!record.hasVisibleContent()) {
    const bool removed = erasePending(turns, record.id);
    if (turns.empty()) pending_.erase(path);
    return removed;
  }
  if (PendingAgentMessage* existing = findPending(turns, record.id)) {
    if (samePendingContent(*existing, record)) return false;
    *existing = std::move(record);
    return true;
  }
  turns.push_back(std::move(record));
  return true;
}

// Acceptance of a turn already in the list only clears its acceptance flag and keeps the text and
// attachments from the input. For an unknown turn the record built from the acceptance is added,
// provided it has something to show.
bool AgentThreadMessageStatusStore::applyAccepted(const std::string& path, const TurnStartAccepted& message) {
  // The record would get a made-up id, which no later message could name.
  if (chatTrimmedView(message.sourceMessageId()).empty()) return false;
  PendingAgentMessage record = PendingAgentMessage::fromAcceptedMessage(message);
  PendingTurns& turns = pending_[path];
  const PendingAgentMessage* existing = findPending(turns, record.id);
  if (!existing && !record.hasVisibleContent()) {
    if (turns.empty()) pending_.erase(path);
    return false;
  }
  if (existing) {
    // Works on a copy because upsertPending compares the new record with the stored one; editing
    // the entry in place would make them equal and report no change.
    PendingAgentMessage accepted = *existing;
    accepted.awaitingAcceptance = false;
    record = std::move(accepted);
  }
  return upsertPending(path, std::move(record));
}

// Does two independent things: it marks the source turn as applied, and for a started turn it
// records the new turn id in the status. Either one is enough to report a change.
bool AgentThreadMessageStatusStore::markPendingApplied(const std::string& path, std::string_view sourceId,
                                                       std::optional<std::string_view> turnId) {
  bool changed = false;
  const std::string_view source = chatTrimmedView(sourceId);
  if (PendingTurns* turns = source.empty() ? nullptr : lookup(pending_, path)) {
    // A repeated message finds the flag already cleared and changes nothing.
    if (PendingAgentMessage* entry = findPending(*turns, source); entry && entry->awaitingApplication) {
      // An applied steer leaves the list at once. An applied start stays, with its flag cleared,
      // until the turn ends or another message removes it.
      if (entry->isSteer()) {
        erasePending(*turns, source);
        // turns and entry dangle after this erase and must not be used below it.
        if (turns->empty()) pending_.erase(path);
      } else {
        entry->awaitingApplication = false;
      }
      changed = true;
    }
  }
  const std::string_view turn = turnId ? chatTrimmedView(*turnId) : std::string_view();
  if (turn.empty()) return changed;
  // Without a stored status, one that holds only the turn id is created. Otherwise the text, mode,
  // item and counts carry over into the new turn, and the start time is reset only if the old
  // status had both a text and a turn id.
  const AgentThreadMessageStatus* old = lookup(statuses_, path);
  if (old && old->turnId == turn) return changed;
  AgentThreadMessageStatus next;
  if (old) {
    next = *old;
    next.bytesFromStatus = false;
    // A new turn after a running one starts its status afresh.
    if (old->status && old->turnId) next.startedAt = async::now();
  }
  next.turnId = std::string(turn);
  statuses_.insert_or_assign(path, std::move(next));
  return true;
}

// Used for rejected starts and steers. A blank or unknown source id changes nothing, and the last
// record takes the list with it.
bool AgentThreadMessageStatusStore::removePending(const std::string& path, std::string_view sourceId) {
  const std::string_view source = chatTrimmedView(sourceId);
  if (source.empty()) return false;
  PendingTurns* turns = lookup(pending_, path);
  if (!turns) return false;
  const bool removed = erasePending(*turns, source);
  if (turns->empty()) pending_.erase(path);
  return removed;
}

// ---- Tool calls

void AgentThreadMessageStatusStore::storeToolCallStatus(const std::string& path, const AgentThreadMessageStatus& old,
                                                        const ToolCallStatusSnapshot& snapshot, std::string itemId,
                                                        std::optional<std::int64_t> bytes) {
  // old usually refers to the very entry being replaced, so next is built completely before the
  // assignment overwrites it. bytesFromStatus keeps its default of false, as this count comes from
  // the tool call. Label and line counts fall back to the old ones when the snapshot has none.
  AgentThreadMessageStatus next;
  next.status = snapshot.label ? snapshot.label : old.status;
  next.startedAt = old.startedAt;
  next.mode = old.mode;
  next.turnId = old.turnId;
  next.pendingItemId = std::move(itemId);
  next.totalBytes = bytes;
  next.linesAdded = snapshot.linesAdded ? snapshot.linesAdded : old.linesAdded;
  next.linesRemoved = snapshot.linesRemoved ? snapshot.linesRemoved : old.linesRemoved;
  statuses_.insert_or_assign(path, std::move(next));
}

bool AgentThreadMessageStatusStore::applyToolCallLifecycle(const std::string& path,
                                                           const AgentToolCallStateMessage& message) {
  const std::string_view item = chatTrimmedView(message.itemId());
  if (item.empty()) return false;
  // The accumulator is filled even when no status is there to show it; applyStatus picks up its
  // bytes once a status names the item.
  LiveToolCallAccumulator& calls = liveToolCalls_[path];
  const AgentThreadMessageStatus* old = lookup(statuses_, path);
  // Without a tool name or arguments the call keeps what it has, which is
  // what handing its own back would do.
  const ToolCallStatusSnapshot snapshot =
      calls.upsert(message.arguments(), old ? old->status : std::nullopt, item, message.tool());
  if (!old || !hasStatusText(*old)) return false;

  // The status stays with the item it names while the accumulator holds more than this call. With
  // the status on "a" and both "a" and "b" live, a message for "b" leaves the item at "a"; with
  // only "b" live, the status moves to "b".
  const bool keepOther = old->pendingItemId && *old->pendingItemId != item && !calls.hasSingleItem(item);
  std::string itemId = keepOther ? *old->pendingItemId : std::string(item);
  const auto bytes = foldedBytes(*old, snapshot);
  if (itemId == old->pendingItemId && snapshot.label == old->status && !snapshot.linesAdded &&
      !snapshot.linesRemoved && bytes == old->totalBytes) {
    return false;
  }
  storeToolCallStatus(path, *old, snapshot, std::move(itemId), bytes);
  return true;
}

// Empty deltas are dropped before they can create an accumulator.
bool AgentThreadMessageStatusStore::applyToolCallArgumentsDelta(const std::string& path,
                                                                const AgentToolCallArgumentsDelta& message) {
  const std::string_view item = chatTrimmedView(message.itemId());
  if (item.empty() || message.delta().empty()) return false;
  LiveToolCallAccumulator& calls = liveToolCalls_[path];
  const AgentThreadMessageStatus* old = lookup(statuses_, path);
  const ToolCallStatusSnapshot snapshot = calls.appendDelta(message.delta(), old ? old->status : std::nullopt, item);
  if (!old || !hasStatusText(*old)) return false;
  // While other calls are live, a delta for an item the status does not name is accumulated but
  // not shown. This is stricter than applyToolCallLifecycle, which folds the counts in and keeps
  // the item id.
  if (old->pendingItemId && *old->pendingItemId != item && !calls.hasSingleItem(item)) return false;

  // These are the values the status would have after storing, worked out first so that a delta
  // without visible effect reports no change.
  const auto& label = snapshot.label ? snapshot.label : old->status;
  const auto bytes = foldedBytes(*old, snapshot);
  const auto added = snapshot.linesAdded ? snapshot.linesAdded : old->linesAdded;
  const auto removed = snapshot.linesRemoved ? snapshot.linesRemoved : old->linesRemoved;
  if (label == old->status && bytes == old->totalBytes && added == old->linesAdded && removed == old->linesRemoved) {
    return false;
  }
  storeToolCallStatus(path, *old, snapshot, std::string(item), bytes);
  return true;
}

// Ends the count of a tool call in both places: the live accumulator, which is dropped with its
// last call, and the counts in the status. The status text, turn and item id stay until another
// message changes them.
bool AgentThreadMessageStatusStore::clearToolCallBytes(const std::string& path, const AgentToolCallEnded& message) {
  const std::string_view item = chatTrimmedView(message.itemId());
  bool changed = false;
  if (!item.empty()) {
    if (LiveToolCallAccumulator* calls = lookup(liveToolCalls_, path)) {
      changed = calls->remove(item);
      if (calls->empty()) liveToolCalls_.erase(path);
    }
  }
  AgentThreadMessageStatus* status = lookup(statuses_, path);
  // A message without an item id clears the counts whichever item the status names; one with an id
  // clears them only if the status is about that item.
  if (status && status->totalBytes && (item.empty() || status->pendingItemId == item)) {
    status->totalBytes.reset();
    status->linesAdded.reset();
    status->linesRemoved.reset();
    status->bytesFromStatus = false;
    changed = true;
  }
  return changed;
}

// Drops the status, pending turns and live calls together, so nothing of the ended turn shows in
// the next one. Each container is checked for content before its entry is erased, and a second
// turn end in a row reports no change.
bool AgentThreadMessageStatusStore::endTurn(const std::string& path) {
  bool changed = false;
  if (const auto it = pending_.find(path); it != pending_.end()) {
    changed = !it->second.empty();
    pending_.erase(it);
  }
  if (statuses_.erase(path) > 0) changed = true;
  if (const auto it = liveToolCalls_.find(path); it != liveToolCalls_.end()) {
    changed = changed || !it->second.empty();
    liveToolCalls_.erase(it);
  }
  return changed;
}

// ---- Reading

ChatThreadStatusState AgentThreadMessageStatusStore::state(std::string_view path, bool supportsAgentMessages) const {
  const std::string_view trimmed = chatTrimmedView(path);
  const AgentThreadMessageStatus* status = lookup(statuses_, trimmed);
  const PendingTurns* turns = lookup(pending_, trimmed);
  ChatThreadStatusState state;
  state.supportsAgentMessages = supportsAgentMessages;
  // The caller's flag is returned untouched only here; a status or a pending turn is itself proof
  // that the thread speaks agent messages.
  if (!status && (!turns || turns->empty())) return state;
  state.supportsAgentMessages = true;
  // Copied, so the caller's state does not follow later messages.
  if (turns) state.pendingAgentMessages = *turns;
  if (!status) return state;
  state.status = status->status;
  state.startedAt = status->startedAt;
  state.mode = status->mode;
  state.turnId = status->turnId;
  state.pendingItemId = status->pendingItemId;
  state.totalBytes = status->totalBytes;
  state.linesAdded = status->linesAdded;
  state.linesRemoved = status->linesRemoved;
  // The defaults are for a status that has text. An entry holding only a turn id is passed on
  // without a mode or a start time.
  if (hasStatusText(*status)) {
    if (!state.startedAt) state.startedAt = async::now();
    if (!state.mode) state.mode = "busy";
  }
  return state;
}

bool AgentThreadMessageStatusStore::hasThread(std::string_view path) const {
  return knownThreads_.contains(chatTrimmedView(path));
}

// Unlike endTurn this also removes the known mark, so hasThread is false until another handled
// message arrives. Each entry is found by view and erased by iterator, which needs no key string.
void AgentThreadMessageStatusStore::clearThread(std::string_view path) {
  const std::string_view trimmed = chatTrimmedView(path);
  if (trimmed.empty()) return;
  if (const auto it = knownThreads_.find(trimmed); it != knownThreads_.end()) knownThreads_.erase(it);
  if (const auto it = statuses_.find(trimmed); it != statuses_.end()) statuses_.erase(it);
  if (const auto it = pending_.find(trimmed); it != pending_.end()) pending_.erase(it);
  if (const auto it = liveToolCalls_.find(trimmed); it != liveToolCalls_.end()) liveToolCalls_.erase(it);
}

// The pointer goes into the store: a later apply may change what it shows, and a turn end or
// clearThread leaves it dangling.
const AgentThreadMessageStatus* AgentThreadMessageStatusStore::status(std::string_view path) const {
  return lookup(statuses_, chatTrimmedView(path));
}

// Tied to the store in the same way, and also gone once the last live call of the thread has
// ended.
const LiveToolCallAccumulator* AgentThreadMessageStatusStore::liveToolCalls(std::string_view path) const {
  return lookup(liveToolCalls_, chatTrimmedView(path));
}

// Asking hasThread matters between turns: the turn end has removed status and pending turns, and
// the remaining mark still tells that the thread speaks agent messages.
ChatThreadStatusState resolveChatThreadStatusFromStore(std::string_view path, const AgentThreadMessageStatusStore& store,
                                                       bool supportsAgentMessages) {
  ChatThreadStatusState state = store.state(path, supportsAgentMessages || store.hasThread(path));
  if (state.status) {
    if (!state.mode) state.mode = "busy";
    if (!state.startedAt) state.startedAt = async::now();
  }
  return state;
}

}  // namespace tandrel::chat
