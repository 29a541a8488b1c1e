/*
 * Turns one row into one feed message, and supplies the row's key, order key and time. The data
 * map is decoded first, then tried as an agent payload named by "type", and only if that gives
 * nothing as a record named by "kind". Both paths gather the common fields in a RecordBase, whose
 * make() stamps them on the message before the branch adds attachments, an image or tool entries.
 * The WithData variants take an already decoded map so that a caller needing both key and message
 * decodes it once. No state is kept between calls; the clock and new UUIDs fill in for absent
 * times and ids.
 */
#include "conversation/dataset_threads/dataset_chat_thread.h"

#include "arrow/values.h"
#include "async/clock.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/tool_calls/tool_call_summary_text.h"
#include "core/text_codec.h"
#include "core/uuid.h"

#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <charconv>
#include <cstdlib>

namespace tandrel::chat {
namespace {

// messageForAgentPayload strips this prefix and compares the rest, while
// statusFromImageGenerationType and isAgentStreamContentType compare full names that include it.
// Pass each of them the form it expects.
constexpr std::string_view kAgentPrefix = "tandrel.agent.";

bool isText(const ArrowValue& value) { return value.kind() == ArrowValue::Kind::text; }

// The row time, with data already read.
Timestamp rowTimestampWith(const DatasetThreadRow& row, const std::optional<ArrowValue>& data) {
  // The column wins over anything in data. Within data the outer map is asked before the nested
  // "message", and in both "created_at" goes before "timestamp".
  if (auto time = timestampFromObject(row.timestamp)) return *time;
  if (data) {
    if (auto time = timestampFromObject(fieldOf(*data, "created_at"))) return *time;
    if (auto time = timestampFromObject(fieldOf(*data, "timestamp"))) return *time;
    if (const auto message = mapValue(fieldOf(*data, "message"))) {
      if (auto time = timestampFromObject(fieldOf(*message, "created_at"))) return *time;
      if (auto time = timestampFromObject(fieldOf(*message, "timestamp"))) return *time;
    }
  }
  // An undated row gets the moment of this call, so two reads of the same row can give two
  // different times.
  return async::now();
}

// The fields every record of one row carries.
struct RecordBase {
  std::string itemId;
  Timestamp time;
  std::optional<std::string> senderName;
  std::optional<std::string> phase;
  std::optional<std::string> turnId;

  // Copies the base fields as they are at this moment. Changes to the base after make() do not
  // reach the message, so sender, phase and turn id must be settled before the call.
  DatasetThreadMessage make(std::string kind, std::string role, std::string text) const {
    DatasetThreadMessage message;
    message.itemId = itemId;
    message.kind = std::move(kind);
    message.role = std::move(role);
    message.text = std::move(text);
    message.createdAt = time;
    message.senderName = senderName;
    message.phase = phase;
    message.turnId = turnId;
    return message;
  }
};

// Takes the full type name. A "started" event has no entry here, so its callers go on to
// "pending".
std::optional<std::string> statusFromImageGenerationType(std::string_view type) {
  if (type == "tandrel.agent.image_generation.completed") return "completed";
  if (type == "tandrel.agent.image_generation.failed") return "failed";
  if (type == "tandrel.agent.image_generation.partial") return "in_progress";
  return std::nullopt;
}

// The image id is derived from the URI and not read from a field, so an image without a usable
// dataset URI has no id. The caller chooses status and size, because their fallbacks lie outside
// the image map.
DatasetThreadImage imageFrom(const ArrowValue& img, std::optional<std::string> status, ImageDimensions size) {
  DatasetThreadImage image;
  image.uri = stringValue(fieldOf(img, "uri"));
  image.imageId = imageIdFromDatasetUri(image.uri);
  image.mimeType = stringValue(fieldOf(img, "mime_type"));
  image.status = std::move(status);
  image.statusDetail = stringValue(fieldOf(img, "status_detail"));
  image.width = size.width;
  image.height = size.height;
  return image;
}

// One tool call formatted twice: the limited form for the feed and the unlimited one for the
// detail view.
struct ToolEntries {
  ToolCallEntryDisplay entry;
  std::optional<ToolCallEntryDisplay> detail;
};

ToolEntries toolEntries(std::int64_t bytes, const Json& arguments, const std::optional<std::string>& error,
                        const std::vector<std::string>& logs, std::string_view tool, std::string_view toolkit,
                        ToolCallEntryOptions options) {
  // A blank tool name would leave the entry unlabelled, so it is shown as "tool". The callers
  // still hand the unchanged name to the diff preview.
  const std::string label = isBlank(tool) ? std::string("tool") : std::string(tool);
  // The view points into the caller's error string, which outlives both formatting calls below.
  std::optional<std::string_view> errorView;
  if (error) errorView = *error;
  ToolEntries entries{formatToolCallEntry(bytes, arguments, errorView, logs, label, toolkit, options), std::nullopt};
  // Only the line limit differs between the two passes; completed and pending carry over, so both
  // entries describe the same state of the call.
  options.detailLineLimit = std::nullopt;
  auto detail = formatToolCallEntry(bytes, arguments, errorView, logs, label, toolkit, options);
  if (!isBlank(detail.text())) entries.detail = std::move(detail);
  return entries;
}

// Absent arguments become a null Json rather than an empty object.
Json argumentsJson(const std::optional<ArrowValue>& arguments) {
  return arguments ? plainJsonFromArrowValue(*arguments) : Json();
}

// An id made here is random, so converting the same row again gives a different one. Such a
// message cannot be matched by id across conversions.
std::string itemIdOrNew(const ArrowValue& value) {
  if (auto text = textForm(value)) return std::move(*text);
  return newUuidV4();
}

// Reads a record named by "kind". An unknown kind, or a kind with nothing to show such as blank
// reasoning, gives no message; tool calls, image generations and compactions always give one.
std::optional<DatasetThreadMessage> messageForKindRecord(const DatasetThreadRow& row, const ArrowValue& data) {
  const auto kind = textForm(fieldOf(data, "kind"));
  if (!kind) return std::nullopt;
  RecordBase base;
  base.itemId = itemIdOrNew(row.itemId);
  base.turnId = textForm(row.turnId);
  base.phase = textForm(fieldOf(data, "phase"));
  base.senderName = textForm(fieldOf(data, "sender_name"));
  base.time = rowTimestampWith(row, data);
  const auto role = textForm(fieldOf(data, "role"));
  // Stored "assistant" and a missing role both become "agent", the feed's name for that side. Any
  // other role passes through unchanged.
  const std::string messageRole = !role || *role == "assistant" ? std::string("agent") : *role;

  if (*kind == "message") {
    std::string text = textForm(fieldOf(data, "text")).value_or(std::string());
    auto attachments = datasetThreadAttachments(fieldOf(data, "attachments"));
    // Blank text alone is not enough to drop the row: a message that consists only of attachments
    // is kept.
    if (isBlank(text) && attachments.empty()) return std::nullopt;
    auto message = base.make("message", messageRole, std::move(text));
    message.attachments = std::move(attachments);
    return message;
  }
  if (*kind == "file") {
    std::vector<DatasetThreadAttachment> attachments;
    // The record holds bare URLs, so these attachments have no name and displayName() derives a
    // label from the URL.
    for (auto& url : stringList(fieldOf(data, "urls"))) attachments.push_back({std::move(url), std::nullopt});
    if (attachments.empty()) return std::nullopt;
    auto message = base.make("message", messageRole, std::string());
    message.attachments = std::move(attachments);
    return message;
  }
  if (*kind == "image_generation") {
    const auto m = mapValue(fieldOf(data, "message"));
    // Without an image map a null value stands in, so that the lookups below run the same way and
    // the message still appears as a placeholder while no image exists.
    const ArrowValue img = m ? firstGeneratedImage(*m).value_or(ArrowValue()) : ArrowValue();
    // The status is taken from the record, then the image, then the type of the nested message,
    // and last "pending". For example, a record with no status whose message type ends in
    // "image_generation.partial" shows "in_progress".
    auto status = stringValue(fieldOf(data, "status"));
    if (!status) status = stringValue(fieldOf(img, "status"));
    if (!status) {
      const auto type = m ? textForm(fieldOf(*m, "type")) : std::nullopt;
      status = type ? statusFromImageGenerationType(*type) : std::nullopt;
      if (!status) status = "pending";
    }
    // Replaces the sender read above, so that the image's creator can stand in when the record
    // names none.
    base.senderName = stringValue(fieldOf(data, "sender_name"));
    if (!base.senderName) base.senderName = stringValue(fieldOf(img, "created_by"));
    auto message = base.make("message", "agent", std::string());
    message.image = imageFrom(img, std::move(status), imageGenerationDimensions(data, img, m.value_or(ArrowValue())));
    return message;
  }
  if (*kind == "reasoning") {
    std::string text = textForm(fieldOf(data, "text")).value_or(std::string());
    if (isBlank(text)) return std::nullopt;
    return base.make("reasoning", "agent", std::move(text));
  }
  if (*kind == "tool_call") {
    const std::string toolkit = textForm(fieldOf(data, "toolkit")).value_or(std::string());
    const std::string tool = textForm(fieldOf(data, "tool")).value_or(std::string());
    const Json arguments = argumentsJson(mapValue(fieldOf(data, "arguments")));
    const auto logs = stringList(fieldOf(data, "logs"));
    const auto error = textForm(fieldOf(data, "error_message"));
    const auto status = textForm(fieldOf(data, "status"));
    const auto bytes = intValue(fieldOf(data, "argument_delta_bytes"));
    ToolCallEntryOptions options;
    // The status decides both flags. They must be set before toolEntries, which formats the
    // summary and the detail entry from the same options.
    options.completed = !toolCallStatusIsRunning(status);
    options.pending = toolCallStatusIsPending(status);
    auto entries = toolEntries(bytes, arguments, error, logs, tool, toolkit, options);
    // The text is copied out before the entry is moved into the message below; reading it after
    // the move would give an unspecified value.
    std::string text = entries.entry.text();
    if (isBlank(text)) text = "Tool call";
    auto message = base.make("tool_call", "agent", std::move(text));
    message.toolCallEntry = std::move(entries.entry);
    message.toolCallDetailEntry = std::move(entries.detail);
    message.diffBlocks = toolCallDiffPreviewBlocks(arguments, tool, toolkit);
    return message;
  }
  if (*kind == "compaction") return base.make("compaction", "agent", "Context compacted");
  if (*kind == "error") {
    auto text = textForm(fieldOf(data, "text"));
    // "error_message" is used only when "text" is absent. A "text" that is present but blank does
    // not fall back, and the row gives no message.
    if (!text) text = textForm(fieldOf(data, "error_message"));
    if (!text || isBlank(*text)) return std::nullopt;
    return base.make("error", "agent", std::move(*text));
  }
  return std::nullopt;
}

bool oneOf(std::string_view value, std::initializer_list<std::string_view> options) {
  for (const auto option : options) {
    if (value == option) return true;
  }
  return false;
}

// Percent-decoding that refuses "%" not followed by two hexadecimal digits.
std::optional<QByteArray> strictPercentDecode(std::string_view text) {
  QByteArray out;
  out.reserve(qsizetype(text.size()));
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.append(text[i]);
      continue;
    }
    // Both digits must lie inside the text. With "%4" the size is 2 and i + 2 is 2, so it is
    // refused; with "%41" the size is 3 and the escape is read.
    if (i + 2 >= text.size()) return std::nullopt;  // truncated escape
    const int high = hex(text[i + 1]);
    const int low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%2F" the digits are 2 and 15, so the byte is 2 * 16 + 15 = 47, a slash. The step of 2
    // below, with the loop's own increment, moves past all three characters.
    out.append(char(high * 16 + low));
    i += 2;
  }
  return out;
}

bool isValidUtf8(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end count as an error. Without it the decoder would
  // keep the bytes for a later call and report none.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() only returns a proxy; the conversion to QString does the work. The variable must stay
  // although its text is not used, since hasError() means nothing before that.
  [[maybe_unused]] const QString decoded = decoder.decode(bytes);
  return !decoder.hasError();
}

}  // namespace

DatasetThreadRow DatasetThreadRow::fromArrowRow(const ArrowRow& row) {
  const auto cell = [&](std::string_view name) {
    const auto* value = row.find(name);
    return value ? *value : ArrowValue();
  };
  // Aggregate initialization goes by position, so this order must match the member order of
  // DatasetThreadRow.
  return {cell("item_id"), cell("sequence"), cell("timestamp"), cell("turn_id"), cell("data")};
}

std::optional<std::string> datasetThreadRowKey(const DatasetThreadRow& row) {
  return datasetThreadRowKeyWithData(row, rowData(row));
}

std::optional<std::string> datasetThreadRowKeyWithData(const DatasetThreadRow& row,
                                                       const std::optional<ArrowValue>& data) {
  const auto itemId = textForm(row.itemId);
  // The item id is required even for a sequenced row whose key does not contain it.
  if (!itemId || isBlank(*itemId)) return std::nullopt;
  if (row.sequence.kind() == ArrowValue::Kind::integer) {
    // 24 characters hold any 64-bit integer, whose longest decimal form has 20 with the sign.
    // to_chars writes no terminator, so the append ends at the returned pointer.
    char digits[24];
    std::string key = "sequence:";
    key.append(digits, std::to_chars(std::begin(digits), std::end(digits), row.sequence.integer()).ptr);
    return key;
  }
  if (!row.sequence.isNull()) {
    // Trimming lets a sequence stored as text match the same number stored as an integer: " 7 "
    // and 7 both give "sequence:7".
    if (const auto sequence = textForm(row.sequence); sequence && !isBlank(*sequence)) {
      return "sequence:" + std::string(trimWhiteSpace(*sequence));
    }
  }
  if (data) {
    if (const auto type = textForm(fieldOf(*data, "type")); type && !isBlank(*type)) {
      // One item can have many events, so the item id alone would make them collide. Item "a1" of
      // type "T" with message id "m1" and time "t1" gives "agent:a1:T:m1:t1"; a blank message id
      // or time is left out along with its colon.
      std::string key = "agent:" + *itemId + ":" + *type;
      if (const auto messageId = textForm(fieldOf(*data, "message_id")); messageId && !isBlank(*messageId)) {
        key += ":" + std::string(trimWhiteSpace(*messageId));
      }
      // Uses the column's own text, not rowTimestamp(), whose fallback to the clock would give an
      // undated row a new key on each read.
      if (const auto time = textForm(row.timestamp); time && !isBlank(*time)) {
        key += ":" + std::string(trimWhiteSpace(*time));
      }
      return key;
    }
  }
  return itemId;
}

DatasetThreadRowOrderKey DatasetThreadRowOrderKey::of(const DatasetThreadRow& row) {
  // The defaulted comparison follows member order, so the sequence decides first and the item id
  // only breaks ties in time.
  return {intValue(row.sequence), rowTimestamp(row), textForm(row.itemId).value_or(std::string())};
}

std::optional<ArrowValue> rowData(const DatasetThreadRow& row) { return mapValue(row.data); }

Timestamp rowTimestamp(const DatasetThreadRow& row) {
  // The row's own column needs no data.
  if (auto time = timestampFromObject(row.timestamp)) return *time;
  return rowTimestampWith(row, rowData(row));
}

Json DatasetThreadAttachment::toJson() const {
  Json out = {{"url", url}};
  if (name && !isBlank(*name)) out["name"] = std::string(trimWhiteSpace(*name));
  return out;
}

std::string DatasetThreadAttachment::displayName() const {
  if (name && !isBlank(*name)) return std::string(trimWhiteSpace(*name));
  std::string_view address = url;
  if (address.starts_with("data:")) {
    // Without ";" or "," the search gives npos, and npos - 5 still exceeds what is left, so substr
    // takes the whole rest. "data:image/png;base64,AAAA" gives "image/png", and "data:,hi" gives
    // an empty header.
    const auto header = address.substr(5, address.find_first_of(";,") - 5);
    const auto mime = trimWhiteSpace(header);
    if (mime.empty()) return "Inline attachment";
    return "Inline attachment (" + std::string(mime) + ")";
  }
  if (address.starts_with("room:///")) address.remove_prefix(8);
  if (address.ends_with('/')) address.remove_suffix(1);
  const auto slash = address.rfind('/');
  const auto segment = trimWhiteSpace(slash == std::string_view::npos ? address : address.substr(slash + 1));
  return segment.empty() ? std::string("Attachment") : std::string(segment);
}

std::optional<DatasetThreadMessage> messageForRow(const DatasetThreadRow& row) {
  return messageForRowWithData(row, rowData(row));
}

std::optional<DatasetThreadMessage> messageForRowWithData(const DatasetThreadRow& row,
                                                          const std::optional<ArrowValue>& data) {
  if (!data) return std::nullopt;
  // The kind record is tried whenever the payload gives no message, which includes a known type
  // with blank content as well as an unknown type.
  if (auto message = messageForAgentPayload(row, *data)) return message;
  return messageForKindRecord(row, *data);
}

std::optional<DatasetThreadMessage> messageForAgentPayload(const DatasetThreadRow& row, const ArrowValue& data) {
  const auto fullType = textForm(fieldOf(data, "type"));
  if (!fullType || isBlank(*fullType)) return std::nullopt;
  RecordBase base;
  // The stream content types prefer the payload's item id to the row's, so the full type name is
  // passed on.
  base.itemId = datasetThreadContentItemId(data, row, *fullType);
  base.time = rowTimestampWith(row, data);
  base.turnId = textForm(row.turnId);
  // Live or stored, the row's column wins; the payload is asked only when the column gives no
  // text.
  if (!base.turnId) base.turnId = textForm(fieldOf(data, "turn_id"));
  base.senderName = textForm(fieldOf(data, "sender_name"));
  const auto phase = agentMessagePhase(data);
  if (!std::string_view(*fullType).starts_with(kAgentPrefix)) return std::nullopt;
  const std::string_view type = std::string_view(*fullType).substr(kAgentPrefix.size());

  if (type == "turn.start" || type == "turn.steer") {
    const auto& content = fieldOf(data, "content");
    if (content.kind() != ArrowValue::Kind::list) return std::nullopt;
    auto parts = agentInputContentParts(content);
    if (isBlank(parts.text) && parts.attachments.empty()) return std::nullopt;
    // Input is identified by its message id when it has one, which replaces the item id chosen
    // above.
    if (auto messageId = textForm(fieldOf(data, "message_id"))) base.itemId = std::move(*messageId);
    auto message = base.make("message", "user", std::move(parts.text));
    message.attachments = std::move(parts.attachments);
    return message;
  }
  if (type == "realtime_audio.commit") {
    std::string text = textForm(fieldOf(data, "text")).value_or(std::string());
    if (isBlank(text)) return std::nullopt;
    return base.make("message", "user", std::move(text));
  }
  if (oneOf(type, {"text_content.delta", "audio_transcription.delta", "audio_transcription.completed"})) {
    std::string text = textForm(fieldOf(data, "text")).value_or(std::string());
    if (isBlank(text)) return std::nullopt;
    // Text content is the agent's by definition of its type, whereas a transcription may be of
    // either side, so its role is read from the payload.
    const std::string role = type == "text_content.delta" ? std::string("assistant") : textContentRoleFromPayload(data);
    // The phase is set only for text, transcriptions and turn errors; messages from the other
    // branches leave it empty.
    base.phase = phase;
    return base.make("message", role == "assistant" ? std::string("agent") : role, std::move(text));
  }
  if (type == "reasoning_content.delta") {
    std::string text = textForm(fieldOf(data, "text")).value_or(std::string());
    if (isBlank(text)) return std::nullopt;
    return base.make("reasoning", "agent", std::move(text));
  }
  if (type == "file_content.delta") {
    const auto url = textForm(fieldOf(data, "url"));
    if (!url || isBlank(*url)) return std::nullopt;
    std::optional<std::string> name;
    if (const auto text = textForm(fieldOf(data, "name"))) name = trimmedNonEmpty(*text);
    auto message = base.make("message", "agent", std::string());
    message.attachments.push_back({std::string(trimWhiteSpace(*url)), std::move(name)});
    return message;
  }
  if (oneOf(type, {"image_generation.started", "image_generation.partial", "image_generation.completed",
                   "image_generation.failed"})) {
    const ArrowValue img = firstGeneratedImage(data).value_or(ArrowValue());
    auto status = stringValue(fieldOf(img, "status"));
    if (!status) status = statusFromImageGenerationType(*fullType);
    if (!status) status = "pending";
    if (!base.senderName) base.senderName = stringValue(fieldOf(img, "created_by"));
    auto message = base.make("message", "agent", std::string());
    // Here the payload itself is the message, so an empty map takes the place of the record. Sizes
    // then come from the image or from the payload's own "arguments".
    message.image = imageFrom(img, std::move(status), imageGenerationDimensions(ArrowValue::map({}), img, data));
    return message;
  }
  // With no folded state, the name, arguments and byte count all come from this one payload, and
  // there are no log lines.
  if (type == "tool_call.ended") return messageForToolCallEndRow(data, row, nullptr);
  if (type == "context.compacted") return base.make("compaction", "agent", "Context compacted");
  if (type == "turn.ended") {
    auto text = agentTurnEndedErrorMessage(data);
    if (!text) return std::nullopt;
    base.phase = phase;
    return base.make("error", "agent", std::move(*text));
  }
  return std::nullopt;
}

// Always gives a message. Where folded state exists it wins over the payload for toolkit, tool,
// logs and byte count, while the error is read from the payload alone. State is only read, and a
// null pointer means no earlier rows were folded.
DatasetThreadMessage messageForToolCallEndRow(const ArrowValue& payload, const DatasetThreadRow& row,
                                              const DatasetToolCallState* state) {
  const bool hasPayload = payload.kind() == ArrowValue::Kind::map;
  RecordBase base;
  // The row's id comes first, then the id under which the call was folded, then the payload's, and
  // a new one only when all are missing.
  if (auto id = textForm(row.itemId)) {
    base.itemId = std::move(*id);
  } else if (state) {
    base.itemId = state->itemId;
  } else {
    base.itemId = hasPayload ? payloadItemId(payload) : newUuidV4();
  }
  // Gives the first key that has a text form, so the order of the keys is their priority. An empty
  // string counts as found if textForm returns it.
  const auto firstText = [&](std::initializer_list<const char*> keys) -> std::optional<std::string> {
    for (const auto* key : keys) {
      if (auto text = textForm(fieldOf(payload, key))) return text;
    }
    return std::nullopt;
  };
  const std::string toolkit = state ? state->toolkit : firstText({"toolkit", "toolkit_name"}).value_or(std::string());
  const std::string tool = state ? state->tool : firstText({"tool", "tool_name", "name"}).value_or("tool");
  std::optional<ArrowValue> argumentValue = state ? state->arguments : std::nullopt;
  // State can exist without arguments, for instance when none were received; the ended payload may
  // still carry them.
  if (!argumentValue) argumentValue = mapValue(fieldOf(payload, "arguments"));
  const Json arguments = argumentsJson(argumentValue);
  const std::vector<std::string> logs = state ? state->logLines : std::vector<std::string>();
  const std::int64_t bytes = state ? state->argumentByteCount : intValue(fieldOf(payload, "argument_delta_bytes"));
  const auto error = agentErrorMessage(fieldOf(payload, "error"));
  auto entries = toolEntries(bytes, arguments, error, logs, tool, toolkit, {});
  base.senderName = textForm(fieldOf(payload, "sender_name"));
  // Unlike the tool names above, the sender goes the other way round: the payload's is preferred
  // and the state's fills the gap.
  if (!base.senderName && state) base.senderName = state->senderName;
  base.time = rowTimestamp(row);
  base.turnId = textForm(row.turnId);
  if (!base.turnId) base.turnId = textForm(fieldOf(payload, "turn_id"));
  auto message = base.make("tool_call", "agent", entries.entry.text());
  message.toolCallEntry = std::move(entries.entry);
  message.toolCallDetailEntry = std::move(entries.detail);
  message.diffBlocks = toolCallDiffPreviewBlocks(arguments, tool, toolkit);
  return message;
}

bool isAgentStreamContentType(std::string_view type) {
  return oneOf(type, {"tandrel.agent.text_content.started", "tandrel.agent.text_content.delta",
                      "tandrel.agent.text_content.ended", "tandrel.agent.audio_transcription.started",
                      "tandrel.agent.audio_transcription.delta", "tandrel.agent.audio_transcription.completed",
                      "tandrel.agent.reasoning_content.started", "tandrel.agent.reasoning_content.delta",
                      "tandrel.agent.reasoning_content.ended"});
}

// For stream content the payload's "item_id" is preferred to the row's; other types start with the
// row. payloadItemId is the last resort for both.
std::string datasetThreadContentItemId(const ArrowValue& data, const DatasetThreadRow& row, std::string_view type) {
  if (isAgentStreamContentType(type)) {
    if (auto id = stringValue(fieldOf(data, "item_id"))) return std::move(*id);
  }
  if (auto id = stringValue(row.itemId)) return std::move(*id);
  return payloadItemId(data);
}

// An element is either a URL as text or a map with "url" and "name". Elements of another kind or
// with a blank URL are skipped without dropping the rest: ["a.png", {"url": " b.png ", "name": "
// "}] gives "a.png" and "b.png", both unnamed.
std::vector<DatasetThreadAttachment> datasetThreadAttachments(const ArrowValue& value) {
  std::vector<DatasetThreadAttachment> out;
  if (value.kind() != ArrowValue::Kind::list) return out;
  for (const auto& item : value.items()) {
    if (isText(item)) {
      if (auto url = trimmedNonEmpty(item.text())) out.push_back({std::move(*url), std::nullopt});
    } else if (const auto map = item.kind() == ArrowValue::Kind::map ? mapValue(item) : std::nullopt) {
      const auto url = textForm(fieldOf(*map, "url"));
      auto trimmedUrl = url ? trimmedNonEmpty(*url) : std::nullopt;
      if (!trimmedUrl) continue;
      const auto name = textForm(fieldOf(*map, "name"));
      out.push_back({std::move(*trimmedUrl), name ? trimmedNonEmpty(*name) : std::nullopt});
    }
  }
  return out;
}

// Part types other than "text" and "file" are ignored. Order is kept within the texts and within
// the files, but not between the two.
AgentInputContentParts agentInputContentParts(const ArrowValue& content) {
  AgentInputContentParts parts;
  if (content.kind() != ArrowValue::Kind::list) return parts;
  std::vector<std::string> texts;
  for (const auto& item : content.items()) {
    if (item.kind() != ArrowValue::Kind::map) continue;
    const auto type = textForm(fieldOf(item, "type"));
    if (type == "text") {
      // Only empty parts are dropped; a part of white space stays, which is why the caller tests
      // the joined text with isBlank.
      if (auto text = textForm(fieldOf(item, "text")); text && !text->empty()) texts.push_back(std::move(*text));
    } else if (type == "file") {
      const auto url = textForm(fieldOf(item, "url"));
      auto trimmedUrl = url ? trimmedNonEmpty(*url) : std::nullopt;
      if (!trimmedUrl) continue;
      const auto name = textForm(fieldOf(item, "name"));
      parts.attachments.push_back({std::move(*trimmedUrl), name ? trimmedNonEmpty(*name) : std::nullopt});
    }
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The separator goes between parts only: "a", "" and "b" give "a\nb", with no gap for the
    // empty part and no newline at the end.
    if (i > 0) parts.text += '\n';
    parts.text += texts[i];
  }
  return parts;
}

// A non-empty "images" list is final: if its first element is no map the result is none, and
// "image" is not tried. An empty or missing list does fall back to "image".
std::optional<ArrowValue> firstGeneratedImage(const ArrowValue& message) {
  const auto& images = fieldOf(message, "images");
  if (images.kind() == ArrowValue::Kind::list && !images.items().empty()) return mapValue(images.items().front());
  return mapValue(fieldOf(message, "image"));
}

std::optional<std::string> imageIdFromDatasetUri(const std::optional<std::string>& uri) {
  if (!uri || isBlank(*uri)) return std::nullopt;
  const QUrl parsed(toQString(trimWhiteSpace(*uri)), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme() != QStringLiteral("dataset")) return std::nullopt;
  const QUrlQuery query(parsed);
  if (!query.hasQueryItem(QStringLiteral("id"))) return std::nullopt;
  return trimmedNonEmpty(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded).toStdString());
}

// Width and height are filled separately, and a value once found is never replaced. An image with
// width 512 and no height, with data arguments holding only size "1024x768", gives 512 by 768.
ImageDimensions imageGenerationDimensions(const ArrowValue& data, const ArrowValue& image, const ArrowValue& message) {
  ImageDimensions size{doubleValue(fieldOf(image, "width")), doubleValue(fieldOf(image, "height"))};
  // The record's arguments are asked before the message's, and the loop ends as soon as both sides
  // are known.
  for (const auto* owner : {&data, &message}) {
    if (size.width && size.height) break;
    const auto source = mapValue(fieldOf(*owner, "arguments"));
    if (!source) continue;
    if (!size.width) size.width = doubleValue(fieldOf(*source, "width"));
    if (!size.height) size.height = doubleValue(fieldOf(*source, "height"));
    // The combined "size" text is weaker than explicit "width" and "height" in the same arguments,
    // and is parsed only while a side is missing.
    if (!size.width || !size.height) {
      const auto parsed = parseImageSize(fieldOf(*source, "size"));
      if (!size.width) size.width = parsed.width;
      if (!size.height) size.height = parsed.height;
    }
  }
  return size;
}

// All or nothing: both numbers must be present and the text must end after them. "1024 X 768"
// gives both, while "1024x" and "1024x768px" give neither.
ImageDimensions parseImageSize(const ArrowValue& size) {
  if (!isText(size)) return {};
  const std::string& text = size.text();
  std::size_t i = 0;
  // Steps by the byte length of each white space character, since one may take several bytes in
  // UTF-8; a length of zero ends the loop.
  const auto skipSpace = [&] {
    while (const auto length = whiteSpaceLength(text, i)) i += length;
  };
  const auto digits = [&]() -> std::optional<double> {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start) return std::nullopt;
    // The copy holds just the digits, so strtod cannot read on into an exponent or a hexadecimal
    // prefix, and a long run of digits causes no integer overflow.
    return std::strtod(text.substr(start, i - start).c_str(), nullptr);
  };
  skipSpace();
  const auto width = digits();
  skipSpace();
  if (!width || i >= text.size() || (text[i] != 'x' && text[i] != 'X')) return {};
  ++i;
  skipSpace();
  const auto height = digits();
  skipSpace();
  if (!height || i != text.size()) return {};
  return {width, height};
}

std::string_view previewPath(std::string_view url) {
  if (url.starts_with("room:///")) url.remove_prefix(8);
  return url;
}

// For "data:text/plain;charset=utf-8;base64,SGk=" the header is "text/plain;charset=utf-8;base64",
// which gives the type "text/plain" and the two bytes "Hi". The scheme must be lowercase, and a
// URL without a comma has no payload and gives none.
std::optional<DecodedDataUrl> decodeDataUrl(std::string_view url) {
  const auto trimmed = trimWhiteSpace(url);
  if (!trimmed.starts_with("data:")) return std::nullopt;
  const auto comma = trimmed.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto header = trimmed.substr(5, comma - 5);
  const auto payload = trimmed.substr(comma + 1);
  bool base64 = false;
  std::string mimeType;
  std::size_t start = 0;
  // The first part is the type, even when empty; among the others only "base64" matters, in any
  // letter case and position. The loop ends at the last part, the one with no ";" after it, so a
  // header without parameters still runs once.
  for (bool first = true;; first = false) {
    const auto end = header.find(';', start);
    const auto part = trimWhiteSpace(header.substr(start, end == std::string_view::npos ? end : end - start));
    if (first) mimeType = std::string(part);
    if (lowercaseName(part) == "base64") base64 = true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The type is empty for a URL such as "data:,a%20b", whose payload decodes to "a b".
  if (mimeType.empty()) mimeType = "application/octet-stream";
  DecodedDataUrl decoded{{}, std::move(mimeType)};
  if (base64) {
    // Malformed Base64 is reported by an exception; it is turned into an empty result here so that
    // callers have one way to see failure.
    try {
      decoded.bytes = base64Decode(payload);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    return decoded;
  }
  auto bytes = strictPercentDecode(payload);
  // The decoded component is text again: bytes that are no UTF-8 do not decode.
  if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
  decoded.bytes = std::move(*bytes);
  return decoded;
}

}  // namespace tandrel::chat
