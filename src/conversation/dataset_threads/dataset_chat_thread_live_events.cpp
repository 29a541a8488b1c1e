// How each agent payload of a dataset thread becomes live rows: the
// application table of DatasetChatThreadState and its streaming helpers.

#include "conversation/dataset_threads/dataset_chat_thread_state.h"

#include "conversation/dataset_threads/dataset_chat_thread.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "core/uuid.h"
#include "tandrel_agents/chat/chat_text.h"

#include <QString>

#include <algorithm>

namespace tandrel::chat {

namespace {

// A live row's data map under construction; absent values are left out.
class LiveRowData final {
public:
  // Returning the builder lets a row be written as one chain of set calls. The value is taken by
  // value and moved on into the map.
  LiveRowData& set(const char* key, ArrowValue value) {
    map_.set(ArrowValue(key), std::move(value));
    return *this;
  }
  // An empty optional writes no key at all, so a row without a sender name has no "sender_name"
  // field rather than a blank one. This lets callers pass an optional on without testing it first.
  LiveRowData& setIf(const char* key, const std::optional<std::string>& value) {
    if (value) set(key, *value);
    return *this;
  }
  // The overload for whole values, used for "arguments" maps: an absent map leaves the field out
  // instead of storing a null.
  LiveRowData& setIf(const char* key, const std::optional<ArrowValue>& value) {
    if (value) set(key, *value);
    return *this;
  }
  [[nodiscard]] ArrowValue build() { return map_.build(); }

private:
  ArrowMapBuilder map_;
};

// A null with static lifetime. Code that finds no live row binds its `existing` reference to it,
// so the fields of a new item are read through the same lines as those of a known one, and no row
// data is copied to choose between the two.
const ArrowValue& nullLiveValue() {
  static const ArrowValue none;
  return none;
}

// The first that is present.
std::optional<std::string> liveFirstOf(std::initializer_list<std::optional<std::string>> values) {
  // The order of the list is the order of preference. Being present is what counts: an empty
  // string that is present still wins over a later, fuller one.
  for (const auto& value : values) {
    if (value) return value;
  }
  return std::nullopt;
}

// Changes just the ASCII letters A to Z, whatever the locale, and leaves the bytes of multi-byte
// UTF-8 characters alone: "Image_Generation" becomes "image_generation".
std::string liveLowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
  return text;
}

ArrowValue liveStringList(const std::vector<std::string>& items) {
  ArrowValue::List out;
  out.reserve(items.size());
  for (const auto& item : items) out.emplace_back(item);
  return ArrowValue::list(std::move(out));
}

}  // namespace

// Returns a pointer into the live row itself, or nullptr when the item has none. The streaming
// helpers finish reading through it before they upsert the same item, because the upsert may
// change or replace the data it points at.
const ArrowValue* DatasetChatThreadState::liveData(const std::string& itemId) const {
  const auto& live = rows_.liveRows();
  const auto found = live.find(itemId);
  return found == live.end() ? nullptr : &found->second->row.data;
}

// The one way live rows are written, for the usage and pending message rows as well as the
// application table. The key is the item id, by which later events of the same item find the row
// again through liveData.
bool DatasetChatThreadState::upsert(ArrowValue data, const std::string& key, Timestamp time,
                                    const std::optional<std::string>& turnId) {
  return rows_.upsertAgentRow(std::move(data), key, time, turnId);
}

// Tells how much of a folded payload is new and marks the whole of it as applied. `total` counts
// in the caller's unit: bytes for argument text, entries for log lines. With totals of 5, then 8,
// then 8 again it returns 0, 5 and 8, so the caller takes everything, then the last three, then
// nothing. The result is at most `total`, which makes it a valid start offset.
std::size_t DatasetChatThreadState::takeUnapplied(const ArrowValue& payload, std::size_t total) {
  // The type is part of the key so that the argument text and the log lines of messages with the
  // same id are counted apart.
  const auto key = textForm(fieldOf(payload, "type")).value_or(std::string()) + "|" +
                   textForm(fieldOf(payload, "message_id")).value_or(std::string());
  auto& applied = appliedParts_[key];
  // A value shorter than what was applied is not a fold of it: take it all.
  const std::size_t from = total >= applied ? applied : 0;
  // The count follows a shorter value down as well, so a later fold of that value is measured
  // against it and not against the longer one before.
  applied = total;
  return from;
}

// The last resort for the final text of an item whose ending event carries none and whose stream
// is gone. Without a live row it is empty.
std::string DatasetChatThreadState::agentRowText(const std::string& itemId) const {
  const auto* data = liveData(itemId);
  return data ? textForm(fieldOf(*data, "text")).value_or(std::string()) : std::string();
}

std::optional<std::string> DatasetChatThreadState::agentRowSenderName(const std::string& itemId) const {
  const auto* data = liveData(itemId);
  return data ? stringValue(fieldOf(*data, "sender_name")) : std::nullopt;
}

// Chooses the row a transcription writes to. A user's speech already has a row, made when the
// audio was committed or when the turn was accepted, and turnItems_ leads from the turn to it; the
// transcript then fills that row instead of adding a second one. Other payloads, and turns not in
// the map, go by their own item id.
std::string DatasetChatThreadState::transcriptionItemId(const ArrowValue& payload) const {
  const auto type = textForm(fieldOf(payload, "type")).value_or(std::string());
  const bool transcription =
      type == "tandrel.agent.audio_transcription.started" || type == "tandrel.agent.audio_transcription.delta" ||
      type == "tandrel.agent.audio_transcription.completed" || type == "tandrel.agent.audio_transcription.failed";
  if (transcription && textContentRoleFromPayload(payload) == "user") {
    if (const auto turn = payloadTurnId(payload)) {
      // The keys of turnItems_ are stored trimmed, so the turn must be trimmed here too or the
      // lookup would miss.
      const auto found = turnItems_.find(chatTrimmed(*turn));
      if (found != turnItems_.end()) return found->second;
    }
  }
  return payloadItemId(payload);
}

// Builds the row id for what happened to a turn. The suffix keeps that row apart from the user's
// message, whose id is the source message id itself: source "m1" with suffix "rejected" gives
// "m1.rejected". The same event seen again meets the same row, except in the last case, where a
// fresh id makes a new row for each call.
std::string DatasetChatThreadState::turnApplicationItemId(const ArrowValue& payload, std::string_view suffix) {
  if (auto explicitId = payloadExplicitItemId(payload)) return std::move(*explicitId);
  if (auto source = stringValue(fieldOf(payload, "source_message_id"))) return *source + "." + std::string(suffix);
  if (auto turn = stringValue(fieldOf(payload, "turn_id"))) return *turn + "." + std::string(suffix);
  return newUuidV4();
}

// Audio is grouped by turn where the turn is known, so the start, the chunks and the end of one
// turn's speech reach the same player stream even if their item ids differ. Turn "t7" gives
// "turn:t7:audio_generation".
std::string DatasetChatThreadState::audioPlaybackStreamItemId(const ArrowValue& payload) {
  if (auto turn = stringValue(fieldOf(payload, "turn_id"))) return "turn:" + *turn + ":audio_generation";
  return payloadItemId(payload);
}

// ---------------------------------------------------------------------------
// Streaming helpers

bool DatasetChatThreadState::appendAgentRowText(std::string_view delta, const std::string& itemId,
                                                const std::string& kind, const std::optional<std::string>& phase,
                                                const std::string& role, const std::optional<std::string>& senderName,
                                                Timestamp time, const std::optional<std::string>& turnId) {
  // An empty delta makes no row and changes none, so a row first appears with its first real text.
  if (delta.empty()) return false;
  // A folded event's text begins with what its earlier handling applied, so
  // the accumulator takes it whole instead of appending it again.
  const auto stream = kind == "reasoning" ? reasoningStreams_.appendDelta(delta, itemId, senderName, turnId)
                                          : textStreams_.appendDelta(delta, itemId, senderName, turnId, phase);
  if (!stream) return false;
  // The live row is consulted for the sender and phase alone; the text comes whole from the
  // accumulator. The new map starts empty, so whatever the row should keep has to be copied into
  // it here.
  const auto* live = liveData(itemId);
  const ArrowValue& existing = live ? *live : nullLiveValue();
  LiveRowData data;
  data.set("kind", kind).set("role", role).set("status", stream->status).set("text", stream->text);
  data.setIf("sender_name", liveFirstOf({stream->senderName, stringValue(fieldOf(existing, "sender_name"))}));
  data.setIf("phase", liveFirstOf({stream->phase, textForm(fieldOf(existing, "phase"))}));
  return upsert(data.build(), itemId, time, turnId);
}

bool DatasetChatThreadState::appendAgentRowUrl(const std::string& itemId, const std::optional<std::string>& senderName,
                                               Timestamp time, const std::optional<std::string>& turnId,
                                               const std::optional<std::string>& url) {
  // A blank url is dropped before it reaches the stream, and other urls are stored trimmed. The
  // row then lists what the stream has collected so far, not just the newest url.
  if (!url || chatTrimmedView(*url).empty()) return false;
  const auto stream = fileStreams_.appendUrl(itemId, senderName, turnId, chatTrimmedView(*url));
  if (!stream) return false;
  const auto* live = liveData(itemId);
  const ArrowValue& existing = live ? *live : nullLiveValue();
  LiveRowData data;
  data.set("kind", "file").set("role", "assistant").set("status", stream->status);
  data.set("urls", liveStringList(stream->urls ? *stream->urls : std::vector<std::string>()));
  data.setIf("sender_name", liveFirstOf({stream->senderName, stringValue(fieldOf(existing, "sender_name"))}));
  return upsert(data.build(), itemId, time, turnId);
}

bool DatasetChatThreadState::appendAgentToolLogs(const std::string& itemId, const std::vector<std::string>& lines,
                                                 const std::optional<std::string>& senderName, Timestamp time,
                                                 const std::optional<std::string>& turnId) {
  // Without an item id there is no row to add to, and without lines there is nothing to add.
  if (chatTrimmedView(itemId).empty() || lines.empty()) return false;
  const auto* live = liveData(itemId);
  const ArrowValue& existing = live ? *live : nullLiveValue();
  // The row itself is the accumulator for logs: the old lines are read back, the new ones go after
  // them, and the joined list is written. The lines passed in must therefore be new ones, which
  // takeUnapplied sees to for log deltas.
  auto logs = stringList(fieldOf(existing, "logs"));
  logs.insert(logs.end(), lines.begin(), lines.end());
  const auto bytes = intValue(fieldOf(existing, "argument_delta_bytes"));
  // The entry text is made when the row is shown, not on every delta.
  LiveRowData data;
  data.set("kind", "tool_call").set("role", "assistant");
  // A log line can arrive before the call itself is announced. The row then gets an empty toolkit,
  // the tool name "tool" and the status "running", which a later tool call event can fill in.
  data.set("toolkit", textForm(fieldOf(existing, "toolkit")).value_or(std::string()));
  data.set("tool", textForm(fieldOf(existing, "tool")).value_or("tool"));
  data.set("status", textForm(fieldOf(existing, "status")).value_or("running"));
  data.setIf("arguments", mapValue(fieldOf(existing, "arguments")));
  data.set("logs", liveStringList(logs));
  if (bytes > 0) data.set("argument_delta_bytes", bytes);
  data.setIf("error_message", stringValue(fieldOf(existing, "error_message")));
  data.setIf("sender_name", liveFirstOf({senderName, stringValue(fieldOf(existing, "sender_name"))}));
  return upsert(data.build(), itemId, time, turnId);
}

bool DatasetChatThreadState::appendAgentToolArgumentDelta(std::string_view delta, const std::string& itemId,
                                                          const std::optional<std::string>& senderName, Timestamp time,
                                                          const std::optional<std::string>& turnId) {
  // The delta must be new text: it is added to what the row holds, so passing a whole folded text
  // again would double it.
  if (chatTrimmedView(itemId).empty() || delta.empty()) return false;
  const auto* live = liveData(itemId);
  const ArrowValue& existing = live ? *live : nullLiveValue();
  // Counts bytes, not characters: a row at 10 bytes that gets a delta of 4 bytes moves to 14.
  const auto bytes = intValue(fieldOf(existing, "argument_delta_bytes")) + std::int64_t(delta.size());
  std::string text = textForm(fieldOf(existing, "argument_delta_text")).value_or(std::string());
  text += delta;
  const std::string tool = textForm(fieldOf(existing, "tool")).value_or("tool");
  const auto previous = mapValue(fieldOf(existing, "arguments"));
  // The arguments are worked out from the whole text so far, not from the delta, because one piece
  // of an argument text means little by itself.
  ArrowValue arguments = toolArgumentsFromDeltaText(previous.value_or(ArrowValue()), text, tool);
  // If the text gives nothing usable yet, the arguments already known stay in the row instead of
  // vanishing between two deltas.
  if (arguments.isNull() && previous) arguments = *previous;
  LiveRowData data;
  data.set("kind", "tool_call").set("role", "assistant");
  data.set("toolkit", textForm(fieldOf(existing, "toolkit")).value_or(std::string()));
  data.set("tool", tool);
  data.set("status", textForm(fieldOf(existing, "status")).value_or("running"));
  if (!arguments.isNull()) data.set("arguments", std::move(arguments));
  data.set("logs", liveStringList(stringList(fieldOf(existing, "logs"))));
  data.set("argument_delta_bytes", bytes);
  // The raw text is kept in the row beside the arguments made from it, since the next delta and
  // applyToolCallRow both build on it.
  data.set("argument_delta_text", std::move(text));
  data.setIf("error_message", stringValue(fieldOf(existing, "error_message")));
  data.setIf("sender_name", liveFirstOf({senderName, stringValue(fieldOf(existing, "sender_name"))}));
  return upsert(data.build(), itemId, time, turnId);
}

// ---------------------------------------------------------------------------
// The application table

bool DatasetChatThreadState::applyToolCallRow(const ArrowValue& payload, const std::string& type,
                                              const std::string& key, Timestamp time,
                                              const std::optional<std::string>& turnId,
                                              const std::optional<std::string>& sender) {
  // Merges a state event of a tool call with what earlier deltas and logs left in the live row,
  // because such an event may name just part of the call.
  const auto* live = liveData(key);
  const ArrowValue& existing = live ? *live : nullLiveValue();
  // The tool name may come under three field names; the first one present is taken. This is the
  // payload's own name, kept apart from the fallback below because the image generation test looks
  // at it alone.
  const std::string ownTool = liveFirstOf({textForm(fieldOf(payload, "tool")), textForm(fieldOf(payload, "tool_name")),
                                           textForm(fieldOf(payload, "name"))})
                                  .value_or(std::string());
  // A blank name in the payload must not wipe out the name the row already has.
  const std::string tool = chatTrimmedView(ownTool).empty()
                               ? textForm(fieldOf(existing, "tool")).value_or(std::string())
                               : ownTool;
  const std::string toolkit = liveFirstOf({textForm(fieldOf(payload, "toolkit")),
                                           textForm(fieldOf(payload, "toolkit_name")),
                                           textForm(fieldOf(existing, "toolkit"))})
                                  .value_or(std::string());
  const auto payloadArguments = mapValue(fieldOf(payload, "arguments"));
  const auto deltaText = textForm(fieldOf(existing, "argument_delta_text")).value_or(std::string());
  // Arguments sent with the event win over those in the row. The streamed text is then applied on
  // top of this base, and the base alone is used if that yields null.
  const auto baseArguments = payloadArguments ? payloadArguments : mapValue(fieldOf(existing, "arguments"));
  ArrowValue arguments = toolArgumentsFromDeltaText(baseArguments.value_or(ArrowValue()), deltaText, tool);
  if (arguments.isNull()) arguments = baseArguments.value_or(ArrowValue());
  // Two views of one field: any non-null error value, and the message that could be made from it.
  // The image branch goes by the first; the tool call status and "error_message" go by the second.
  const bool hasErrorValue = !fieldOf(payload, "error").isNull();
  const auto error = agentErrorMessage(fieldOf(payload, "error"));
  const bool ended = type == "tool_call.ended";
  // An end is "failed" or "completed" depending on the error message, a pending event stays
  // "pending", and the two other types that lead here, in_progress and started, both become
  // "running".
  const std::string status = ended ? (error ? "failed" : "completed") : type == "tool_call.pending" ? "pending" : "running";
  const auto senderName = liveFirstOf({sender, agentRowSenderName(key)});

  // An image generation call is shown as an image row and not as a tool row. The name is compared
  // trimmed and in lower case.
  if (liveLowercase(chatTrimmed(ownTool)) == "image_generation") {
    // A successful end adds nothing here: the image_generation events carry the finished state,
    // and a write now would put the row back to "in_progress".
    if (ended && !hasErrorValue) return false;
    LiveRowData data;
    data.set("kind", "image_generation").set("role", "assistant").set("status", hasErrorValue ? "failed" : "in_progress");
    data.setIf("call_id", textForm(fieldOf(payload, "call_id")));
    data.setIf("arguments", payloadArguments);
    data.setIf("sender_name", senderName);
    return upsert(data.build(), key, time, turnId);
  }
  LiveRowData data;
  data.set("kind", "tool_call").set("role", "assistant").set("toolkit", toolkit).set("tool", tool).set("status", status);
  if (!arguments.isNull()) data.set("arguments", std::move(arguments));
  // The new map starts empty, so the logs, the byte count and the argument text must be copied
  // over, or the next delta would start again from nothing.
  data.set("logs", liveStringList(stringList(fieldOf(existing, "logs"))));
  if (const auto bytes = intValue(fieldOf(existing, "argument_delta_bytes")); bytes > 0) {
    data.set("argument_delta_bytes", bytes);
  }
  if (!deltaText.empty()) data.set("argument_delta_text", deltaText);
  data.setIf("error_message", error);
  data.setIf("sender_name", senderName);
  return upsert(data.build(), key, time, turnId);
}

// Passes an audio event on to the player and makes no row. The player's tasks are started and
// their results ignored, so a playback failure does not disturb the message handling.
void DatasetChatThreadState::playAudio(const ArrowValue& payload, const std::string& type,
                                       const std::optional<QByteArray>& attachment) {
  const auto stream = QString::fromStdString(audioPlaybackStreamItemId(payload));
  auto& player = *audioPlayer_;
  if (type == "audio_generation.started") {
    player.start(stream).ignore();
  } else if (type == "audio_generation.delta") {
    // A folded delta holds every chunk of its item in "data" (the
    // attachment is its first chunk's): only the part not played yet goes.
    const auto messageId = textForm(fieldOf(payload, "message_id")).value_or(std::string());
    QByteArray source;
    if (const auto& data = fieldOf(payload, "data"); data.kind() == ArrowValue::Kind::text) {
      source = QByteArray::fromBase64(QByteArray::fromStdString(data.text()));
    }
    // The attachment stands in only when the payload's own "data" is missing or decodes to
    // nothing.
    if (source.isEmpty() && attachment) source = *attachment;
    auto& played = playedAudio_[messageId];
    // Nothing new means nothing to play, so a repeated delta is not heard twice.
    if (source.size() <= qsizetype(played)) return;
    // The first chunk goes by the message id and later ones add their byte offset, which keeps
    // chunk ids of one message distinct. With 4800 bytes of "m1" played and 7200 now present, the
    // 2400 new bytes go out as "m1:4800".
    const auto chunkId = played == 0 ? messageId : messageId + ":" + std::to_string(played);
    const auto chunk = source.mid(qsizetype(played));
    played = std::size_t(source.size());
    const auto mime = textForm(fieldOf(payload, "mime_type"));
    player.append(chunk, stream, QString::fromStdString(chunkId),
                  mime ? std::optional<QString>(QString::fromStdString(*mime)) : std::nullopt)
        .ignore();
  } else if (type == "audio_generation.completed") {
    player.complete(stream).ignore();
  } else if (type == "audio_generation.failed") {
    player.stop(stream).ignore();
  }
}

bool DatasetChatThreadState::applyAgentMessagePayload(const ArrowValue& payload,
                                                      const std::optional<QByteArray>& attachment) {
  // The result is that of the row upsert. False also covers events that were acted on without
  // touching a row, such as stopping audio or opening a text stream, so it does not mean the
  // payload was ignored.
  const auto& typeValue = fieldOf(payload, "type");
  if (typeValue.kind() != ArrowValue::Kind::text) return false;
  const std::string& fullType = typeValue.text();
  constexpr std::string_view prefix = "tandrel.agent.";
  if (fullType.rfind(prefix, 0) != 0) return false;
  const std::string type = fullType.substr(prefix.size());
  // A payload without a usable time counts as happening now.
  const Timestamp time = timestampFromPayload(payload).value_or(async::now());
  const auto turn = payloadTurnId(payload);
  const auto sender = senderNameFromPayload(payload);

  // Handled before the thread check below, so a connection status is shown whatever thread id it
  // carries or lacks.
  if (type == "connection.status") {
    // One row per source, the latest: a reconnecting client does not pile
    // up rows that no stored row will ever replace.
    return upsert(payload, "connection.status:" + sender.value_or("agent"), time, std::nullopt);
  }
  // Everything below belongs to one thread. A payload with no thread id compares unequal to the
  // path and is dropped as well.
  if (textForm(fieldOf(payload, "thread_id")) != chatTrimmed(config_.threadPath)) return false;

  const auto key = [&] { return payloadItemId(payload); };
  const auto text = [&] { return textForm(fieldOf(payload, "text")); };

  if (type == "turn.start" || type == "turn.steer") {
    // New input from the user silences the agent's speech first, even if the input turns out to
    // have no content to show.
    audioPlayer_->stopAll().ignore();
    const auto& content = fieldOf(payload, "content");
    if (content.kind() != ArrowValue::Kind::list) return false;
    const auto parts = agentInputContentParts(content);
    // Input with neither text nor attachments makes no row; an attachment alone is enough for one.
    if (chatTrimmedView(parts.text).empty() && parts.attachments.empty()) return false;
    ArrowValue::List attachments;
    for (const auto& attachment : parts.attachments) {
      LiveRowData entry;
      entry.set("url", attachment.url);
      if (attachment.name && !chatTrimmedView(*attachment.name).empty()) entry.set("name", chatTrimmed(*attachment.name));
      attachments.push_back(entry.build());
    }
    LiveRowData data;
    data.set("kind", "message").set("role", "user").set("status", "completed").set("text", parts.text);
    data.setIf("sender_name", sender);
    // The whole payload stays in the row under "message". The accepted event later recognises the
    // row as user input by this field.
    data.set("attachments", ArrowValue::list(std::move(attachments))).set("message", payload);
    // The row goes by the message id because the answers to this input name it as their
    // source_message_id.
    return upsert(data.build(), textForm(fieldOf(payload, "message_id")).value_or(key()), time, turn);
  }
  if (type == "turn.interrupt" || type == "turn.interrupt.accepted" || type == "turn.interrupted" ||
      type == "audio_input.speech_started") {
    // These events cut the agent's speech short, including the moment the user starts to speak.
    // They leave no row.
    audioPlayer_->stopAll().ignore();
    return false;
  }
  if (type == "turn.start.accepted" || type == "turn.steer.accepted") {
    const auto source = stringValue(fieldOf(payload, "source_message_id"));
    const auto acceptedTurn = turn ? trimmedNonEmpty(*turn) : std::nullopt;
    if (!source || !acceptedTurn) return false;
    // Remembered even if the row is not there yet, so a later transcription of this turn can still
    // find the message's row.
    turnItems_[*acceptedTurn] = *source;
    const auto& live = rows_.liveRows();
    const auto found = live.find(*source);
    if (found == live.end()) return false;
    const auto& row = found->second->row;
    // User input is recognised by its stored "message" map or by being in progress, as the
    // placeholder of committed audio is.
    const bool userInput = mapValue(fieldOf(row.data, "message")).has_value() ||
                           textForm(fieldOf(row.data, "status")) == "in_progress";
    // A row that already has this turn needs no second write.
    if (!userInput || textForm(row.turnId) == acceptedTurn) return false;
    // Same data and same time as before; the one thing that changes is the turn id, which was not
    // known when the row was written. Keeping the row's own time stops the acceptance from making
    // the message look newer.
    return upsert(row.data, *source, timestampFromObject(row.timestamp).value_or(time), acceptedTurn);
  }
  if (type == "turn.started" || type == "turn.steered") {
    const bool changed = upsert(payload, turnApplicationItemId(payload, type == "turn.started" ? "started" : "steered"),
                                time, turn);
    // The call stands before the `||` on purpose: the other way round, a changed turn row would
    // skip it and the pending message would not be shown.
    return materializePendingMessage(textForm(fieldOf(payload, "source_message_id"))) || changed;
  }
  if (type == "turn.start.rejected" || type == "turn.steer.rejected") {
    LiveRowData data;
    data.set("kind", "error").set("role", "assistant").set("status", "failed");
    data.set("text", agentErrorMessage(fieldOf(payload, "error")).value_or("Message rejected"));
    data.set("message", payload).set("sender_name", sender.value_or("agent"));
    return upsert(data.build(), turnApplicationItemId(payload, "rejected"), time, turn);
  }
  if (type == "realtime_audio.commit") {
    const auto id = key();
    // Leads the turn's transcription to this row. The row starts empty and in progress, and the
    // transcript deltas and the completed event then fill it in.
    if (turn) turnItems_[chatTrimmed(*turn)] = id;
    LiveRowData data;
    data.set("kind", "message").set("role", "user").set("status", "in_progress").set("text", "");
    data.setIf("sender_name", sender);
    data.set("message", payload);
    return upsert(data.build(), id, time, turn);
  }
  if (type == "text_content.started" || type == "audio_transcription.started") {
    // Opens the stream so that its phase and turn are known, but makes no row; that waits for the
    // first text.
    textStreams_.upsert(transcriptionItemId(payload), turn, {agentMessagePhase(payload), std::nullopt});
    return false;
  }
  if (type == "text_content.delta" || type == "audio_transcription.delta") {
    return appendAgentRowText(text().value_or(std::string()), transcriptionItemId(payload), "message",
                              agentMessagePhase(payload), textContentRoleFromPayload(payload), sender, time, turn);
  }
  if (type == "text_content.ended" || type == "audio_transcription.completed") {
    const auto id = transcriptionItemId(payload);
    // The stream must be completed before it is removed, since its text, sender and phase are
    // still needed below.
    const auto stream = textStreams_.complete(id);
    textStreams_.remove(id);
    auto finalText = text();
    // The event's own text is final and wins. Without it the text streamed so far is used, and
    // without a stream the text the row already shows.
    if (!finalText) finalText = stream ? std::optional(stream->text) : std::optional(agentRowText(id));
    LiveRowData data;
    data.set("kind", "message").set("role", textContentRoleFromPayload(payload)).set("status", "completed");
    data.set("text", *finalText);
    data.setIf("sender_name", liveFirstOf({sender, stream ? stream->senderName : std::nullopt, agentRowSenderName(id)}));
    data.setIf("phase", liveFirstOf({agentMessagePhase(payload), stream ? stream->phase : std::nullopt}));
    return upsert(data.build(), id, time, turn);
  }
  if (type == "audio_transcription.failed") {
    // Drops the stream and leaves the row with whatever text had arrived.
    textStreams_.remove(transcriptionItemId(payload));
    return false;
  }
  if (type.rfind("audio_generation.", 0) == 0) {
    playAudio(payload, type, attachment);
    return false;
  }
  // Unlike text, reasoning gets its row at once, still empty, so that the view can show that it
  // has begun.
  if (type == "reasoning_content.started") {
    const auto id = key();
    reasoningStreams_.upsert(id, turn);
    LiveRowData data;
    data.set("kind", "reasoning").set("role", "assistant").set("status", "in_progress").set("text", "");
    return upsert(data.build(), id, time, turn);
  }
  if (type == "reasoning_content.delta") {
    return appendAgentRowText(text().value_or(std::string()), key(), "reasoning", std::nullopt, "assistant", sender,
                              time, turn);
  }
  if (type == "reasoning_content.ended") {
    const auto id = key();
    const auto stream = reasoningStreams_.complete(id);
    reasoningStreams_.remove(id);
    auto finalText = text();
    if (!finalText) finalText = stream ? std::optional(stream->text) : std::optional(agentRowText(id));
    LiveRowData data;
    data.set("kind", "reasoning").set("role", "assistant").set("status", "completed").set("text", *finalText);
    data.setIf("sender_name", liveFirstOf({sender, stream ? stream->senderName : std::nullopt, agentRowSenderName(id)}));
    return upsert(data.build(), id, time, turn);
  }
  if (type == "file_content.started") {
    const auto id = key();
    fileStreams_.upsert(id, turn);
    LiveRowData data;
    data.set("kind", "file").set("role", "assistant").set("status", "in_progress").set("urls", ArrowValue::list({}));
    return upsert(data.build(), id, time, turn);
  }
  if (type == "file_content.delta") {
    return appendAgentRowUrl(key(), sender, time, turn, textForm(fieldOf(payload, "url")));
  }
  if (type == "file_content.ended") {
    const auto id = key();
    // A last url may come with the end itself. It has to join the stream before complete, or it
    // would be missing from the final list.
    if (const auto url = stringValue(fieldOf(payload, "url"))) fileStreams_.appendUrl(id, sender, turn, *url);
    const auto stream = fileStreams_.complete(id);
    fileStreams_.remove(id);
    const auto* live = liveData(id);
    const ArrowValue& existing = live ? *live : nullLiveValue();
    LiveRowData data;
    data.set("kind", "file").set("role", "assistant").set("status", "completed");
    // Without a stream that holds urls, the row's own list is kept, so an end event alone does not
    // empty it.
    data.set("urls", stream && stream->urls ? liveStringList(*stream->urls)
                                            : liveStringList(stringList(fieldOf(existing, "urls"))));
    data.setIf("sender_name", liveFirstOf({sender, stream ? stream->senderName : std::nullopt,
                                           stringValue(fieldOf(existing, "sender_name"))}));
    return upsert(data.build(), id, time, turn);
  }
  if (type == "tool_call.pending" || type == "tool_call.in_progress" || type == "tool_call.started" ||
      type == "tool_call.ended") {
    return applyToolCallRow(payload, type, key(), time, turn, sender);
  }
  if (type == "tool_call.arguments_delta") {
    // A folded delta carries the item's whole argument text: only what the
    // row does not hold yet is appended.
    const auto delta = textForm(fieldOf(payload, "delta")).value_or(std::string());
    // The count is in bytes. With 10 bytes applied and a folded delta of 14, `from` is 10 and four
    // bytes are appended; a repeat yields an empty delta, which the helper turns away.
    const auto from = takeUnapplied(payload, delta.size());
    return appendAgentToolArgumentDelta(std::string_view(delta).substr(from), key(), sender, time, turn);
  }
  if (type == "tool_call.log_delta") {
    const auto& lines = fieldOf(payload, "lines");
    if (lines.kind() != ArrowValue::Kind::list) return false;
    const auto& all = lines.items();
    // Counted on the raw entries, before they are turned into log lines, so the count still fits
    // the payload if the conversion yields a different number of lines.
    const auto from = takeUnapplied(payload, all.size());
    const auto fresh = agentToolCallLogLines(ArrowValue::list({all.begin() + std::ptrdiff_t(from), all.end()}));
    return appendAgentToolLogs(key(), fresh, sender, time, turn);
  }
  if (type == "image_generation.started" || type == "image_generation.partial" ||
      type == "image_generation.completed" || type == "image_generation.failed") {
    // The final branch stands for "failed", the one type of the four left by then. A type added to
    // the condition above needs its own case here.
    const char* status = type == "image_generation.started"   ? "pending"
                         : type == "image_generation.partial" ? "in_progress"
                         : type == "image_generation.completed" ? "completed"
                                                                : "failed";
    const auto id = key();
    LiveRowData data;
    data.set("kind", "image_generation").set("role", "assistant").set("status", status);
    data.setIf("call_id", textForm(fieldOf(payload, "call_id")));
    data.setIf("arguments", mapValue(fieldOf(payload, "arguments")));
    data.set("message", payload);
    data.setIf("sender_name", liveFirstOf({sender, agentRowSenderName(id)}));
    return upsert(data.build(), id, time, turn);
  }
  if (type == "context.compacted") {
    const auto id = key();
    LiveRowData data;
    data.set("kind", "compaction").set("role", "assistant").set("status", "completed").set("message", payload);
    data.setIf("sender_name", liveFirstOf({sender, agentRowSenderName(id)}));
    return upsert(data.build(), id, time, turn);
  }
  if (type == "turn.ended") {
    const auto error = agentTurnEndedErrorMessage(payload);
    // A turn that ends without an error leaves no row; its content rows already tell the story.
    if (!error) return false;
    LiveRowData data;
    data.set("kind", "error").set("role", "assistant").set("status", "failed").set("text", *error);
    data.set("message", payload);
    data.setIf("sender_name", liveFirstOf({sender, agentRowSenderName(key())}));
    return upsert(data.build(), turnApplicationItemId(payload, "error"), time, turn);
  }
  // Types with no branch of their own leave the rows untouched.
  return false;
}

}  // namespace tandrel::chat
