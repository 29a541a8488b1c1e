/*
 * Folds a thread's rows into the messages they stand for. add() takes the rows in order and acts
 * on each one's fold step: a start row opens a text stream or tool call under the row's fold id,
 * delta rows grow it, and an end row closes it and puts out one result. finish() then puts out the
 * text and reasoning streams still open. Results pair a message, which may be null, with the row
 * it came from. The open state is held through shared pointers that are cloned before a write if
 * another holder exists, so copies of a fold do not disturb each other.
 */
#include "conversation/dataset_threads/dataset_thread_fold.h"

#include "conversation/dataset_threads/agent_stream_accumulator.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/tool_calls/tool_call_summary_text.h"
#include "core/text_codec.h"
#include "core/uuid.h"

#include <algorithm>

namespace tandrel::chat {
namespace {

// The order of the keys is their priority: the first that yields a text wins.
std::optional<std::string> foldFirstText(const ArrowValue& data, std::initializer_list<const char*> keys) {
  for (const auto* key : keys) {
    if (auto text = textForm(fieldOf(data, key))) return text;
  }
  return std::nullopt;
}


constexpr std::string_view kPatchMarkers[] = {"*** Begin Patch", "*** Update File:", "*** Add File:",
                                              "*** Delete File:"};

// Whether a marker ends at or after `from`.
bool foldHasPatchMarker(std::string_view text, std::size_t from) {
  for (const auto marker : kPatchMarkers) {
    // Backs up by the marker's length, since a marker may be split between two deltas. With 100
    // characters scanned, the 15 of "*** Begin Patch" are looked for from 85 on.
    const std::size_t start = from > marker.size() ? from - marker.size() : 0;
    if (text.find(marker, start) != std::string_view::npos) return true;
  }
  return false;
}

// Fills gaps without overwriting, so the earliest row that gives a sender, phase or turn decides
// it. The row's own turn id comes before the one in its data.
void fillWhileNone(DatasetTextContentState& state, const ArrowValue& data, const DatasetThreadRow& row) {
  if (!state.senderName) state.senderName = textForm(fieldOf(data, "sender_name"));
  if (!state.phase) state.phase = agentMessagePhase(data);
  if (!state.turnId) {
    state.turnId = textForm(row.turnId);
    if (!state.turnId) state.turnId = textForm(fieldOf(data, "turn_id"));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Text streams

DatasetTextContentState DatasetTextContentState::fromPayload(std::string kind, const ArrowValue& data,
                                                             std::string role, const DatasetThreadRows::EntryPtr& row) {
  // The opening row's time becomes the message's time and stays so; later rows change the text,
  // the missing fields and lastRow.
  DatasetTextContentState state;
  state.itemId = datasetThreadContentItemId(data, row->row, textForm(fieldOf(data, "type")).value_or(std::string()));
  state.kind = std::move(kind);
  state.role = std::move(role);
  state.createdAt = row->order.time;
  state.text = textForm(fieldOf(data, "text")).value_or(std::string());
  fillWhileNone(state, data, row->row);
  state.lastRow = row;
  return state;
}

void DatasetTextContentState::appendDelta(const ArrowValue& data, const DatasetThreadRows::EntryPtr& row) {
  // Merged by the accumulator, not plainly appended. add() relies on this when it opens a stream
  // with a delta and then folds the same delta into it.
  text = accumulateTextStreamDelta(text, textForm(fieldOf(data, "text")).value_or(std::string()));
  fillWhileNone(*this, data, row->row);
  lastRow = row;
}

DatasetThreadMessagePtr DatasetTextContentState::complete(const ArrowValue& data,
                                                          const DatasetThreadRows::EntryPtr& row) {
  const auto finalText = textForm(fieldOf(data, "text"));
  // An end row without text, or with an empty one, leaves what was streamed.
  if (finalText && !finalText->empty()) text = accumulateTextStreamDelta(text, *finalText);
  fillWhileNone(*this, data, row->row);
  lastRow = row;
  return toMessage();
}

DatasetThreadMessagePtr DatasetTextContentState::toMessage() const {
  // Blank text makes no message. Callers have to handle the null; add() and finish() still put out
  // the row with it.
  if (isBlank(text)) return nullptr;
  auto message = std::make_shared<DatasetThreadMessage>();
  message->itemId = itemId;
  message->kind = kind;
  // Streams carry the role "assistant", while the feed tests for "agent".
  message->role = role == "assistant" ? std::string("agent") : role;
  message->text = text;
  message->createdAt = createdAt;
  message->senderName = senderName;
  message->phase = phase;
  message->turnId = turnId;
  return message;
}

// ---------------------------------------------------------------------------
// Tool calls

DatasetToolCallState DatasetToolCallState::fromPayload(const ArrowValue& data, const DatasetThreadRow& row) {
  DatasetToolCallState state;
  const auto tool = foldFirstText(data, {"tool", "tool_name", "name"});
  // A missing or blank name becomes "tool", so the name is never blank. openToolCall keeps that by
  // ignoring blank names in later rows.
  state.tool = tool && !isBlank(*tool) ? *tool : std::string("tool");
  if (auto id = textForm(row.itemId)) {
    state.itemId = std::move(*id);
  } else {
    state.itemId = payloadItemId(data);
  }
  state.toolkit = foldFirstText(data, {"toolkit", "toolkit_name"}).value_or(std::string());
  state.arguments = mapValue(fieldOf(data, "arguments"));
  state.argumentByteCount = intValue(fieldOf(data, "argument_delta_bytes"));
  state.argumentText = textForm(fieldOf(data, "argument_delta_text")).value_or(std::string());
  state.senderName = textForm(fieldOf(data, "sender_name"));
  return state;
}

// Takes one piece of the arguments' text. A patch is merely noted and copied later by
// settleArguments(); other text is decoded once it could be a whole JSON object. Until then
// `arguments` keeps its last value.
void DatasetToolCallState::appendArgumentDelta(std::string_view delta) {
  if (delta.empty()) return;
  argumentText += delta;
  // A patch marker, once in the text, stays there (the text only grows).
  if (!patchMarked_) {
    patchMarked_ = foldHasPatchMarker(argumentText, patchScanned_);
    // The next search starts near here, so a long text is not searched from its beginning with
    // every delta.
    patchScanned_ = argumentText.size();
  }
  // Every delta of a patch would copy the whole text under "patch": the
  // copy waits until the arguments are read, or until a delta is no patch
  // (the tool renamed), which keeps the patch as it was then.
  if (patchMarked_ || lowercaseName(trimWhiteSpace(tool)) == "apply_patch") {
    // The length is stored because the text may go on growing after the call stops being a patch.
    // Blank text leaves nothing to settle.
    patchPending_ = !isBlank(argumentText);
    patchLength_ = argumentText.size();
    return;
  }
  // Must come before the decoding, which builds on the current arguments and would otherwise miss
  // the pending patch.
  settleArguments();
  // A JSON object's text has every bracket closed, outside a string; only
  // such a text is decoded (whitespace around it may be any). The brackets
  // of a patch are read only if it turns out to be none.
  scanArgumentText();
  // The piece {"a": leaves the depth at 1 and returns here; when 1} follows, the depth is 0 and
  // the text {"a":1} goes on to be decoded.
  if (unbalanced_ || inString_ || depth_ != 0) return;
  const auto trimmed = trimWhiteSpace(argumentText);
  if (trimmed.size() < 2 || trimmed.front() != '{' || trimmed.back() != '}') return;
  auto next = toolArgumentsFromDeltaText(arguments.value_or(ArrowValue()), argumentText, tool);
  // A result that is no map is dropped, and the earlier arguments stay.
  if (next.kind() == ArrowValue::Kind::map) arguments = std::move(next);
}

// Carries on at scanned_, so each character is read at most once over all deltas. The string,
// escape and depth state lives in members because a delta may end inside a string or right after a
// backslash.
void DatasetToolCallState::scanArgumentText() {
  for (; scanned_ < argumentText.size() && !unbalanced_; ++scanned_) {
    const char c = argumentText[scanned_];
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
    } else if (c == '"') {
      inString_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      // A closing bracket too many ends the scan for good: no later text could make it a valid
      // object, and appendArgumentDelta stops decoding.
      unbalanced_ = --depth_ < 0;
    }
  }
}

void DatasetToolCallState::replaceArguments(ArrowValue next) {
  // What the deltas so far put there goes with the arguments replaced.
  arguments = std::move(next);
  // A patch still pending would overwrite the new arguments at the next settling. argumentText is
  // kept, so later deltas continue the same text.
  patchPending_ = false;
}

// Makes the copy that appendArgumentDelta put off, and must run before the arguments are read.
// Repeated calls do nothing until another patch delta arrives. If 40 characters came under
// "apply_patch" without a marker and 10 more after a renaming, the patch is the first 40.
void DatasetToolCallState::settleArguments() {
  if (!patchPending_) return;
  patchPending_ = false;
  // The text as it was at the last delta that made it a patch, whatever the
  // tool is called now.
  auto next = toolArgumentsFromDeltaText(arguments.value_or(ArrowValue()),
                                         std::string_view(argumentText).substr(0, patchLength_), "apply_patch");
  if (next.kind() == ArrowValue::Kind::map) arguments = std::move(next);
}

// ---------------------------------------------------------------------------
// The fold

template <class State>
typename DatasetThreadRowFold::OpenStreams<State>::Open& DatasetThreadRowFold::OpenStreams<State>::own() {
  // Never made const: the one holder may write to it.
  if (open_.use_count() != 1) open_ = std::make_shared<Open>(*open_);
  // A list shared with another copy of the fold was cloned just above, so that copy does not see
  // the write.
  return const_cast<Open&>(*open_);
}

// The lookup comes before own(), so a miss clones nothing. The position is kept instead of the
// iterator, because own() may put another map in place. Use the pointer before the next put or
// take, which may move or clear the item.
template <class State>
State* DatasetThreadRowFold::OpenStreams<State>::find(const std::string& id) {
  const auto found = open_->at.find(id);
  if (found == open_->at.end()) return nullptr;
  const auto at = found->second;
  return &own().items[at]->second;
}

// An id already open has its state replaced where it stands; a new id goes to the end, so the list
// keeps the order of opening.
template <class State>
void DatasetThreadRowFold::OpenStreams<State>::put(const std::string& id, State state) {
  auto& open = own();
  if (const auto found = open.at.find(id); found != open.at.end()) {
    open.items[found->second]->second = std::move(state);
    return;
  }
  // Taken places are dropped once they are most of the list.
  if (open.items.size() >= 16 && open.items.size() > 2 * open.at.size()) {
    std::erase_if(open.items, [](const auto& item) { return !item; });
    for (std::size_t i = 0; i < open.items.size(); ++i) open.at[open.items[i]->first] = i;
  }
  open.at.emplace(id, open.items.size());
  open.items.emplace_back(std::in_place, id, std::move(state));
}

// Closes a stream and hands over its state. As in find, a miss returns before anything is cloned.
template <class State>
std::optional<State> DatasetThreadRowFold::OpenStreams<State>::take(const std::string& id) {
  if (!open_->at.contains(id)) return std::nullopt;
  auto& open = own();
  // Looked up after own(), since an iterator into the earlier map would not belong to a clone.
  const auto found = open.at.find(id);
  auto& item = open.items[found->second];
  std::optional<State> state = std::move(item->second);
  // The place is emptied, not erased, so the positions held for the other ids stay right.
  item.reset();
  open.at.erase(found);
  return state;
}

// With updatesOpenCall false, or when no call is open under the id, a new state is put in and
// replaces one already there. A pending row therefore starts the call over, while a started row
// adds to it.
void DatasetThreadRowFold::openToolCall(const ArrowValue& data, const DatasetThreadRows::EntryPtr& row,
                                        const std::string& id, bool updatesOpenCall) {
  if (auto* open = updatesOpenCall ? toolCalls_.find(id) : nullptr) {
    // A later in-progress or started row of an open call completes it:
    // what its earlier rows and the argument deltas since gave is kept.
    if (auto toolkit = foldFirstText(data, {"toolkit", "toolkit_name"})) open->toolkit = std::move(*toolkit);
    if (auto tool = foldFirstText(data, {"tool", "tool_name", "name"}); tool && !isBlank(*tool)) {
      open->tool = std::move(*tool);
    }
    if (auto sender = textForm(fieldOf(data, "sender_name"))) open->senderName = std::move(sender);
    if (auto arguments = mapValue(fieldOf(data, "arguments"))) open->replaceArguments(std::move(*arguments));
    return;
  }
  auto call = DatasetToolCallState::fromPayload(data, row->row);
  // Argument deltas may come before the row that opens their call; add() records them by id and
  // they are joined here. A row that counts 100 bytes with 20 recorded starts at 120.
  if (const auto recorded = recordedArguments_->find(id); recorded != recordedArguments_->end()) {
    call.argumentByteCount += recorded->second.bytes;
    if (!recorded->second.text.empty()) call.appendArgumentDelta(recorded->second.text);
  }
  toolCalls_.put(id, std::move(call));
}

void DatasetThreadRowFold::add(const DatasetThreadRows::EntryPtr& row, std::vector<DatasetThreadFoldedRow>& out) {
  using Step = DatasetThreadFoldStep;
  // Rows of other types need no id: they show what they show on their own.
  if (row->foldStep == Step::shown || row->row.data.kind() != ArrowValue::Kind::map) {
    out.push_back({row->message, row});
    return;
  }
  const ArrowValue& data = row->row.data;
  const std::string& id = row->foldId;
  const auto stream = [](Step step) {
    switch (step) {
      case Step::reasoningStarted:
      case Step::reasoningDelta:
      case Step::reasoningEnded:
        return "reasoning";
      default:
        return "message";
    }
  };
  const auto kind = stream(row->foldStep);
  // Texts and transcriptions share one set of streams and reasoning has another, so the same id
  // can be open in both at once.
  auto& streams = std::string_view(kind) == "reasoning" ? reasoningStreams_ : textStreams_;
  switch (row->foldStep) {
    case Step::textStarted:
    case Step::transcriptionStarted:
    case Step::reasoningStarted: {
      const std::string role =
          row->foldStep == Step::transcriptionStarted && textContentRoleFromPayload(data) == "user" ? "user" : "assistant";
      streams.put(id, DatasetTextContentState::fromPayload(kind, data, role, row));
      return;
    }
    case Step::textDelta:
    case Step::transcriptionDelta:
    case Step::reasoningDelta: {
      auto* open = streams.find(id);
      if (!open) {
        // Opened by this delta: its text is the stream's first piece, and
        // folding it again keeps it once.
        const std::string role =
            row->foldStep == Step::transcriptionDelta ? textContentRoleFromPayload(data) : std::string("assistant");
        streams.put(id, DatasetTextContentState::fromPayload(kind, data, role, row));
        // Looked up again because the state was moved into the list, and the delta has to reach
        // the stored one.
        open = streams.find(id);
      }
      open->appendDelta(data, row);
      return;
    }
    case Step::textEnded:
    case Step::transcriptionCompleted:
    case Step::reasoningEnded: {
      auto open = streams.take(id);
      // Null when no stream was open or its text is blank. For a transcription the row itself is
      // then tried below, since it can hold the full text.
      DatasetThreadMessagePtr message = open ? open->complete(data, row) : nullptr;
      if (!message && row->foldStep == Step::transcriptionCompleted) {
        const std::string role = textForm(fieldOf(data, "role")) == "user" ? "user" : "assistant";
        // fromPayload took the row's text already; completing with it again
        // keeps it once.
        message = DatasetTextContentState::fromPayload("message", data, role, row).complete(data, row);
      }
      // Put out even with a null message, so each end row gives one result.
      out.push_back({std::move(message), row});
      return;
    }
    case Step::toolCallPending:
    case Step::toolCallStarted:
      openToolCall(data, row, id, row->foldStep == Step::toolCallStarted);
      return;
    case Step::toolCallLogDelta:
      // Log lines for a call that is not open are dropped, unlike argument deltas, which are
      // recorded.
      if (auto* open = toolCalls_.find(id)) {
        auto lines = agentToolCallLogLines(fieldOf(data, "lines"));
        open->logLines.insert(open->logLines.end(), std::make_move_iterator(lines.begin()),
                              std::make_move_iterator(lines.end()));
      }
      return;
    case Step::toolCallArgumentsDelta: {
      const auto delta = textForm(fieldOf(data, "delta")).value_or(std::string());
      const auto bytes = std::int64_t(delta.size());
      if (auto* open = toolCalls_.find(id)) {
        open->argumentByteCount += bytes;
        open->appendArgumentDelta(delta);
      } else {
        // The same clone before writing as in OpenStreams: records shared with another copy of the
        // fold are copied first.
        auto own = recordedArguments_.use_count() == 1
                       ? std::const_pointer_cast<RecordedArgumentsById>(recordedArguments_)
                       : std::make_shared<RecordedArgumentsById>(*recordedArguments_);
        auto& recorded = (*own)[id];
        recordedArguments_ = std::move(own);
        recorded.bytes += bytes;
        recorded.text += delta;
      }
      return;
    }
    case Step::toolCallEnded: {
      auto call = toolCalls_.take(id);
      // An end row without an open call shows the message made from the row alone.
      if (!call) {
        out.push_back({row->message, row});
        return;
      }
      // The message is about to read the arguments, so a patch still pending has to be copied now.
      call->settleArguments();
      out.push_back(
          {std::make_shared<const DatasetThreadMessage>(messageForToolCallEndRow(data, row->row, &*call)), row});
      return;
    }
    case Step::shown:
      break;
  }
  out.push_back({row->message, row});
}

// Text streams come first, then reasoning, each with the last row that fed it. Open tool calls
// give nothing here. The fold is left as it was, so more rows can be added and finish() called
// again on a new list.
void DatasetThreadRowFold::finish(std::vector<DatasetThreadFoldedRow>& out) const {
  for (const auto* streams : {&textStreams_, &reasoningStreams_}) {
    streams->forEach([&out](const DatasetTextContentState& state) { out.push_back({state.toMessage(), state.lastRow}); });
  }
}

std::vector<DatasetThreadFoldedRow> messagesForRows(const std::vector<DatasetThreadRows::EntryPtr>& rows) {
  std::vector<DatasetThreadFoldedRow> out;
  // Enough for all results: a row gives at most one in add(), and a stream left for finish() was
  // opened by a row that gave none.
  out.reserve(rows.size());
  DatasetThreadRowFold fold;
  for (const auto& row : rows) fold.add(row, out);
  fold.finish(out);
  return out;
}

std::vector<DatasetThreadFoldedRow> messagesForRows(std::vector<DatasetThreadRow> rows) {
  std::vector<DatasetThreadRows::EntryPtr> entries;
  entries.reserve(rows.size());
  for (auto& row : rows) entries.push_back(DatasetThreadRows::entryFor(std::move(row)));
  return messagesForRows(entries);
}

}  // namespace tandrel::chat
