#include "tandrel_agents/messages/agent_message_table.h"

#include "tandrel_agents/messages/agent_field_readers.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include "async/clock.h"
#include "core/errors.h"
#include "core/uuid.h"

#include <algorithm>
#include <unordered_map>

namespace tandrel {

using namespace agent_fields;
using namespace agent_table;

namespace {

// ---------------------------------------------------------------------------
// Field readers, by the rule named in the kind tables.

using Fields = std::vector<FieldSpec>;

FieldSpec field(std::string key, FieldReader read) { return {std::move(key), std::move(read)}; }

FieldSpec readFirst(FieldSpec spec) {
  spec.order = ReadOrder::first;
  return spec;
}

FieldSpec readLast(FieldSpec spec) {
  spec.order = ReadOrder::last;
  return spec;
}

FieldSpec redacted(FieldSpec spec, Redaction redaction = Redaction::value) {
  spec.redaction = redaction;
  return spec;
}

std::optional<Json> some(Json value) { return value; }

// A string that must be there ("missing string field").
FieldSpec req(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(requiredString(in.message, in.key)); });
}

// A string, or absent for anything else.
FieldSpec opt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (auto s = optionalString(in.value)) return Json(std::move(*s));
    return std::nullopt;
  });
}

FieldSpec textOr(std::string key, std::string fallback) {
  return field(std::move(key), [fallback = std::move(fallback)](const FieldInput& in) {
    return some(optionalString(in.value).value_or(fallback));
  });
}

FieldSpec flagField(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(flag(in.value)); });
}

FieldSpec boolOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (auto b = optionalBool(in.value)) return Json(*b);
    return std::nullopt;
  });
}

FieldSpec intOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (auto i = intOrNull(in.value)) return Json(*i);
    return std::nullopt;
  });
}

FieldSpec intOr(std::string key, std::int64_t fallback) {
  return field(std::move(key),
               [fallback](const FieldInput& in) { return some(intOrNull(in.value).value_or(fallback)); });
}

// An integer, else the number of entries read under `listKey`.
FieldSpec intOrCountOf(std::string key, std::string listKey) {
  return field(std::move(key), [listKey = std::move(listKey)](const FieldInput& in) {
    if (auto i = intOrNull(in.value)) return some(*i);
    const Json* list = lookup(in.readSoFar, listKey);
    return some(std::int64_t(list ? list->size() : 0));
  });
}

FieldSpec reqInt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(requiredInt(in.message, in.key)); });
}

FieldSpec doubleOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (auto d = doubleOrNull(in.value)) return Json(*d);
    return std::nullopt;
  });
}

FieldSpec mapOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return dynamicMapOrNull(in.value); });
}

FieldSpec mapOrEmpty(std::string key) {
  return field(std::move(key),
               [](const FieldInput& in) { return some(dynamicMapOrNull(in.value).value_or(Json::object())); });
}

FieldSpec reqMap(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(requiredMap(in.message, in.key)); });
}

FieldSpec stringListOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (auto l = stringListOrNull(in.value)) return Json(std::move(*l));
    return std::nullopt;
  });
}

FieldSpec stringListOr(std::string key, std::vector<std::string> fallback = {}) {
  return field(std::move(key), [fallback = std::move(fallback)](const FieldInput& in) {
    return some(Json(stringList(in.value, fallback)));
  });
}

FieldSpec mapListOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return mapListOrNull(in.value); });
}

FieldSpec doubleMapField(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(doubleMap(in.value)); });
}

FieldSpec bytes(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    QByteArray b = bytesOrEmpty(in.value);
    if (b.isEmpty()) return std::nullopt;
    return Json::binary(std::vector<std::uint8_t>(b.begin(), b.end()));
  });
}

Json inputContentList(const Json& list) {
  Json out = Json::array();
  for (const auto& element : list) out.push_back(AgentInputContent::fromJson(castObject(element)).toJson());
  return out;
}

FieldSpec inputContentOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (!in.value || !in.value->is_array()) return std::nullopt;
    return inputContentList(*in.value);
  });
}

FieldSpec inputContent(std::string key) {
  return field(std::move(key), [](const FieldInput& in) {
    return some(in.value && in.value->is_array() ? inputContentList(*in.value) : Json::array());
  });
}

// A content value crosses as its packed header, without data.
Json contentHeader(const Json& header) { return readContent(header)->header(); }

FieldSpec contentOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (!in.value || !in.value->is_object()) return std::nullopt;
    return contentHeader(*in.value);
  });
}

FieldSpec contentReq(std::string key) {
  return field(std::move(key), [](const FieldInput& in) {
    if (!in.value || !in.value->is_object()) missingField(in.message, "content", in.key);
    return some(contentHeader(*in.value));
  });
}

// A sub-record held in its written form.
template <class R>
FieldSpec recordOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (!in.value || !in.value->is_object()) return std::nullopt;
    return R::fromJson(*in.value).toJson();
  });
}

template <class R>
FieldSpec recordReq(std::string key) {
  return field(std::move(key),
               [](const FieldInput& in) { return some(R::fromJson(requiredMap(in.message, in.key)).toJson()); });
}

template <class R>
Json recordList(const Json* value) {
  Json out = Json::array();
  for (const auto& r : objectList<R>(value, R::fromJson)) out.push_back(r.toJson());
  return out;
}

template <class R>
FieldSpec recordListOr(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(recordList<R>(in.value)); });
}

template <class R>
FieldSpec recordListOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (!in.value || !in.value->is_array()) return std::nullopt;
    return recordList<R>(in.value);
  });
}

FieldSpec errorOpt(std::string key) { return recordOpt<AgentError>(std::move(key)); }
FieldSpec errorReq(std::string key) { return recordReq<AgentError>(std::move(key)); }

// An audio format, or the realtime default for anything but an object.
FieldSpec audioFormatOrDefault(std::string key) {
  return field(std::move(key), [](const FieldInput& in) {
    auto format = in.value && in.value->is_object() ? AgentAudioFormat::fromJson(*in.value)
                                                    : AgentAudioFormat::realtimeDefault();
    return some(format.toJson());
  });
}

// Thread listings skip entries that are not objects.
FieldSpec threadEntries(std::string key) {
  return field(std::move(key), [](const FieldInput& in) {
    Json out = Json::array();
    if (in.value && in.value->is_array()) {
      for (const auto& element : *in.value) {
        if (element.is_object()) out.push_back(AgentThreadListEntry::fromJson(element).toJson());
      }
    }
    return some(std::move(out));
  });
}

FieldSpec toolkitsOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (!in.value || !in.value->is_object()) return std::nullopt;
    return turnToolkitsToJson(turnToolkitsFromJson(*in.value));
  });
}

// ---------------------------------------------------------------------------
// The class tree: a class's keys are its base's keys followed by its own; a
// key the base already has is replaced in place (a stricter reading rule).

Fields extend(const Fields& base, const Fields& own) {
  Fields out = base;
  for (const auto& spec : own) {
    auto it = std::find_if(out.begin(), out.end(), [&](const FieldSpec& s) { return s.key == spec.key; });
    if (it != out.end()) {
      *it = spec;
    } else {
      out.push_back(spec);
    }
  }
  return out;
}

Fields without(Fields fields, std::string_view key) {
  fields.erase(std::remove_if(fields.begin(), fields.end(), [&](const FieldSpec& s) { return s.key == key; }),
               fields.end());
  return fields;
}

template <class T>
std::shared_ptr<AgentMessage> makeKind(AgentMessageParts&& parts) {
  return std::make_shared<T>(std::move(parts));
}

class TableBuilder final {
public:
  template <class T>
  void add(std::string className, const Fields& fields) {
    kinds_.push_back(std::make_unique<AgentKind>(std::string(T::kType), std::move(className), &makeKind<T>, fields));
  }
  [[nodiscard]] std::vector<std::unique_ptr<AgentKind>> take() { return std::move(kinds_); }

private:
  std::vector<std::unique_ptr<AgentKind>> kinds_;
};

std::vector<std::unique_ptr<AgentKind>> buildTable() {
  TableBuilder t;
  const Fields message;
  const Fields thread = extend(message, {req("thread_id")});
  const Fields llm = extend(thread, {opt("provider"), opt("model")});

  // The settings a thread start and a turn start share, after the keys
  // that only one of them has.
  const Fields turnSettings = {opt("backend"),
                               opt("provider"),
                               opt("model"),
                               opt("voice"),
                               stringListOpt("output_modalities"),
                               opt("instructions"),
                               recordOpt<TurnMcpConfig>("mcp"),
                               recordListOpt<ClientToolkitDescription>("client_toolkits"),
                               toolkitsOpt("toolkits"),
                               recordOpt<ToolChoice>("tool_choice")};

  // Threads
  t.add<StartThread>("StartThread", extend(message, extend({inputContentOpt("content"), opt("name"),
                                                            opt("realtime_protocol")},
                                                           turnSettings)));
  t.add<ClearThread>("ClearThread", thread);
  t.add<OpenThread>("OpenThread", extend(thread, {opt("backend"), boolOpt("load"), opt("since_turn")}));
  t.add<CloseThread>("CloseThread", thread);
  t.add<DeleteThread>("DeleteThread", thread);
  t.add<RenameThread>("RenameThread", extend(thread, {req("name")}));
  t.add<ListThreads>("ListThreads", extend(message, {intOr("limit", 200), intOr("offset", 0)}));
  t.add<WatchThreads>("WatchThreads", message);
  t.add<UnwatchThreads>("UnwatchThreads", message);
  t.add<ThreadsListed>("ThreadsListed",
                       extend(message, {req("source_message_id"), readFirst(threadEntries("threads")),
                                        intOrCountOf("total", "threads"), intOr("offset", 0),
                                        intOrCountOf("limit", "threads")}));
  t.add<ThreadCreated>("ThreadCreated", extend(message, {recordReq<AgentThreadListEntry>("thread")}));
  t.add<ThreadUpdated>("ThreadUpdated", extend(message, {recordReq<AgentThreadListEntry>("thread")}));
  t.add<ThreadDeleted>("ThreadDeleted", extend(message, {req("path")}));
  t.add<ThreadCleared>("ThreadCleared", extend(thread, {req("source_message_id")}));
  t.add<ThreadStarted>(
      "ThreadStarted",
      extend(message, {req("source_message_id"), req("thread_id"),
                       redacted(recordOpt<AgentRealtimeConnectionInfo>("realtime_connection"),
                                Redaction::headerValues)}));
  t.add<ThreadLoaded>("ThreadLoaded", extend(thread, {opt("source_message_id"), opt("since_turn")}));
  t.add<ThreadStartRejected>("ThreadStartRejected", extend(message, {req("source_message_id"), errorReq("error")}));
  t.add<AgentThreadStatus>("AgentThreadStatus",
                           extend(thread, {opt("status"), opt("mode"), opt("started_at"), opt("turn_id"),
                                           opt("pending_item_id"), intOpt("total_bytes"), intOpt("lines_added"),
                                           intOpt("lines_removed")}));
  t.add<AgentThreadEvent>("AgentThreadEvent", extend(llm, {reqMap("event")}));

  // Turns
  t.add<TurnStart>("TurnStart",
                   extend(thread, extend({opt("turn_id"), inputContent("content")}, turnSettings)));
  // The content is written first but read after the turn id.
  t.add<TurnSteer>("TurnSteer", extend(thread, {readLast(inputContent("content")), req("turn_id")}));
  t.add<TurnInterrupt>("TurnInterrupt", extend(thread, {req("turn_id")}));
  const Fields startAccepted =
      extend(thread, {opt("turn_id"), req("source_message_id"), inputContent("content")});
  t.add<TurnStartAccepted>("TurnStartAccepted", startAccepted);
  t.add<TurnStartRejected>("TurnStartRejected", extend(thread, {req("source_message_id"), errorReq("error")}));
  const Fields interruptAccepted = extend(thread, {req("turn_id"), req("source_message_id")});
  t.add<TurnInterruptAccepted>("TurnInterruptAccepted", interruptAccepted);
  t.add<TurnInterrupted>("TurnInterrupted", interruptAccepted);
  t.add<TurnSteerAccepted>("TurnSteerAccepted", extend(startAccepted, {req("turn_id")}));
  t.add<TurnSteered>("TurnSteered", interruptAccepted);
  t.add<TurnSteerRejected>("TurnSteerRejected",
                           extend(thread, {req("turn_id"), req("source_message_id"), errorReq("error")}));
  t.add<TurnStarted>("TurnStarted", interruptAccepted);
  t.add<TurnEnded>("TurnEnded", extend(thread, {req("turn_id"), errorOpt("error")}));

  // Participants, capabilities, models, connection
  t.add<ParticipantConnect>("ParticipantConnect", extend(message, {req("participant_id")}));
  t.add<ParticipantDisconnect>("ParticipantDisconnect", extend(message, {req("participant_id")}));
  t.add<CapabilitiesRequest>("CapabilitiesRequest", thread);
  t.add<CapabilitiesResponse>("CapabilitiesResponse",
                              extend(thread, {req("source_message_id"), req("version"),
                                              recordListOr<ToolkitCapabilities>("toolkits")}));
  t.add<ModelsRequest>("ModelsRequest", message);
  t.add<ModelsResponse>("ModelsResponse",
                        extend(message, {req("source_message_id"), recordListOr<AgentProviderInfo>("providers")}));
  t.add<ChangeModel>("ChangeModel", extend(thread, {opt("backend"), opt("provider"), opt("model"), opt("voice")}));
  t.add<AgentModelChanged>(
      "AgentModelChanged",
      extend(thread, {opt("source_message_id"), opt("backend"), req("provider"), req("model"), opt("voice"),
                      recordOpt<AgentAudioFormat>("input_format"), recordOpt<AgentAudioFormat>("output_format"),
                      opt("turn_detection"), stringListOr("output_modalities", {"text"}),
                      stringListOr("realtime_protocols"), flagField("supports_attachments"),
                      stringListOr("accepts")}));
  t.add<AgentConnectionStatus>(
      "AgentConnectionStatus",
      extend(message, {req("status"), opt("message"), opt("reason"), doubleOpt("retry_in_seconds")}));

  // Content parts
  const Fields contentPart = extend(llm, {req("turn_id"), req("item_id")});
  t.add<AgentReasoningContentStarted>("AgentReasoningContentStarted", contentPart);
  t.add<AgentReasoningContentDelta>("AgentReasoningContentDelta", extend(contentPart, {req("text")}));
  t.add<AgentReasoningContentEnded>("AgentReasoningContentEnded", contentPart);
  const Fields textStarted = extend(contentPart, {opt("phase")});
  t.add<AgentTextContentStarted>("AgentTextContentStarted", textStarted);
  t.add<AgentTextContentDelta>("AgentTextContentDelta", extend(textStarted, {req("text")}));
  t.add<AgentTextContentEnded>("AgentTextContentEnded", textStarted);
  t.add<AgentFileContentStarted>("AgentFileContentStarted", contentPart);
  t.add<AgentFileContentDelta>("AgentFileContentDelta", extend(contentPart, {req("url")}));
  t.add<AgentFileContentEnded>("AgentFileContentEnded", contentPart);

  // Tool calls
  const Fields callKeys =
      extend(llm, {req("turn_id"), req("item_id"), textOr("namespace", "tandrel"), opt("call_id")});
  const Fields pending =
      extend(callKeys, {req("toolkit"), req("tool"), mapOpt("arguments"), intOpt("argument_bytes")});
  t.add<AgentToolCallPending>("AgentToolCallPending", pending);
  t.add<AgentToolCallInProgress>("AgentToolCallInProgress", pending);
  t.add<AgentToolCallStarted>("AgentToolCallStarted", pending);
  t.add<AgentToolCallArgumentsDelta>("AgentToolCallArgumentsDelta", extend(callKeys, {req("delta")}));
  t.add<AgentToolCallLogDelta>("AgentToolCallLogDelta",
                               extend(callKeys, {recordListOr<AgentToolCallLogLine>("lines")}));
  t.add<AgentToolCallEnded>("AgentToolCallEnded", extend(callKeys, {opt("toolkit"), opt("tool"),
                                                                    contentOpt("result"), errorOpt("error")}));
  t.add<AgentToolCallApprovalRequested>("AgentToolCallApprovalRequested", without(pending, "argument_bytes"));
  const Fields approve = extend(thread, {req("turn_id"), req("item_id")});
  t.add<ApproveAgentToolCall>("ApproveAgentToolCall", approve);
  t.add<RejectAgentToolCall>("RejectAgentToolCall", approve);
  const Fields clientCall = extend(llm, {req("turn_id"), req("request_id"), req("toolkit"), req("tool")});
  t.add<AgentClientToolCallRequested>("AgentClientToolCallRequested", extend(clientCall, {mapOrEmpty("arguments")}));
  t.add<AgentClientToolCallCancelled>("AgentClientToolCallCancelled", extend(clientCall, {opt("reason")}));
  // The response is read before everything else, the thread id included.
  t.add<AgentClientToolCallResponse>(
      "AgentClientToolCallResponse",
      extend(thread, {req("turn_id"), req("request_id"), readFirst(contentReq("response"))}));

  // Secrets
  t.add<AgentSecretRequested>("AgentSecretRequested",
                              extend(llm, {req("turn_id"), req("request_id"), req("secret_name"), opt("prompt"),
                                           mapOpt("oauth"), opt("challenge")}));
  t.add<AgentSecretResponse>("AgentSecretResponse",
                             extend(thread, {req("turn_id"), req("request_id"), redacted(opt("value")),
                                             redacted(opt("authorization_code")), opt("redirect_uri"),
                                             opt("error")}));

  // Image generation
  const Fields image = extend(llm, {req("turn_id"), req("item_id"), opt("call_id"),
                                    textOr("toolkit", "image_generation"), textOr("tool", "image_generation"),
                                    mapOpt("arguments")});
  t.add<AgentImageGenerationStarted>("AgentImageGenerationStarted", image);
  t.add<AgentImageGenerationPartial>(
      "AgentImageGenerationPartial",
      extend(image, {recordOpt<AgentGeneratedImage>("image"), intOpt("partial_index")}));
  t.add<AgentImageGenerationCompleted>("AgentImageGenerationCompleted",
                                       extend(image, {recordListOr<AgentGeneratedImage>("images")}));
  t.add<AgentImageGenerationFailed>("AgentImageGenerationFailed", extend(image, {errorOpt("error")}));

  // Audio generation and transcription
  const Fields audio = extend(contentPart, {opt("response_id"), intOpt("content_index")});
  t.add<AgentAudioGenerationStarted>("AgentAudioGenerationStarted", audio);
  t.add<AgentAudioGenerationDelta>(
      "AgentAudioGenerationDelta",
      extend(audio, {bytes("data"), opt("mime_type"), recordOpt<AgentAudioFormat>("output_format")}));
  t.add<AgentAudioGenerationCompleted>(
      "AgentAudioGenerationCompleted",
      extend(audio, {recordOpt<AgentGeneratedAudio>("audio"), recordOpt<AgentAudioFormat>("output_format")}));
  t.add<AgentAudioGenerationFailed>("AgentAudioGenerationFailed", extend(audio, {errorOpt("error")}));
  const Fields transcription = extend(audio, {opt("role")});
  t.add<AgentAudioTranscriptionStarted>("AgentAudioTranscriptionStarted", transcription);
  t.add<AgentAudioTranscriptionDelta>("AgentAudioTranscriptionDelta", extend(transcription, {req("text")}));
  t.add<AgentAudioTranscriptionCompleted>("AgentAudioTranscriptionCompleted",
                                          extend(transcription, {opt("text")}));
  t.add<AgentAudioTranscriptionFailed>("AgentAudioTranscriptionFailed", extend(transcription, {errorOpt("error")}));

  // Audio input and realtime audio
  t.add<AgentAudioInputSpeechStarted>("AgentAudioInputSpeechStarted",
                                      extend(thread, {req("turn_id"), opt("item_id"), intOpt("audio_start_ms")}));
  t.add<AgentAudioInputSpeechEnded>("AgentAudioInputSpeechEnded",
                                    extend(thread, {req("turn_id"), opt("item_id"), intOpt("audio_end_ms")}));
  t.add<AgentRealtimeAudioChunk>("AgentRealtimeAudioChunk",
                                 extend(thread, {bytes("data"), audioFormatOrDefault("format")}));
  t.add<AgentRealtimeAudioCommit>(
      "AgentRealtimeAudioCommit",
      extend(thread, {opt("turn_id"), opt("text"), opt("status"), opt("transcription_item_id")}));

  // Compaction and usage
  t.add<AgentContextCompacted>("AgentContextCompacted",
                               extend(thread, {req("checkpoint_id"), req("path"), reqInt("through_sequence"),
                                               opt("created_at"), mapListOpt("messages")}));
  t.add<AgentUsageUpdated>("AgentUsageUpdated",
                           extend(thread, {opt("turn_id"), doubleMapField("usage"),
                                           recordReq<AgentContextWindowUsage>("context_window")}));
  return t.take();
}

struct Table {
  std::vector<std::unique_ptr<AgentKind>> owned = buildTable();
  std::vector<const AgentKind*> all;
  std::unordered_map<std::string_view, const AgentKind*> byType;

  Table() {
    for (const auto& kind : owned) {
      all.push_back(kind.get());
      byType.emplace(kind->type(), kind.get());
    }
  }
};

const Table& table() {
  static const Table instance;
  return instance;
}

std::string messageIdOrNew(const std::optional<std::string>& given) {
  if (given) {
    const auto first = given->find_first_not_of(" \t\n\r\f\v");
    if (first != std::string::npos) {
      const auto last = given->find_last_not_of(" \t\n\r\f\v");
      return given->substr(first, last - first + 1);
    }
  }
  return newUuidV4();
}

int rank(ReadOrder order) {
  switch (order) {
    case ReadOrder::first: return 0;
    case ReadOrder::normal: return 1;
    case ReadOrder::last: return 2;
  }
  return 1;
}

}  // namespace

AgentKind::AgentKind(std::string type, std::string className, Factory factory, std::vector<FieldSpec> fields)
    : type_(std::move(type)), className_(std::move(className)), factory_(factory), fields_(std::move(fields)) {
  for (std::size_t i = 0; i < fields_.size(); ++i) readOrder_.push_back(i);
  std::stable_sort(readOrder_.begin(), readOrder_.end(),
                   [this](std::size_t a, std::size_t b) { return rank(fields_[a].order) < rank(fields_[b].order); });
}

const AgentKind* AgentKind::find(std::string_view type) {
  const auto& byType = table().byType;
  auto it = byType.find(type);
  return it == byType.end() ? nullptr : it->second;
}

const std::vector<const AgentKind*>& AgentKind::all() { return table().all; }

const FieldSpec* AgentKind::fieldSpec(std::string_view key) const {
  for (const auto& spec : fields_) {
    if (spec.key == key) return &spec;
  }
  return nullptr;
}

Json AgentKind::readFields(const Json& json) const {
  Json read = Json::object();
  for (std::size_t index : readOrder_) {
    const auto& spec = fields_[index];
    if (auto value = spec.read(FieldInput{json, spec.key, lookup(json, spec.key), read})) {
      read[spec.key] = std::move(*value);
    }
  }
  // Held in written order.
  Json out = Json::object();
  for (const auto& spec : fields_) {
    if (auto it = read.find(spec.key); it != read.end()) out[spec.key] = std::move(*it);
  }
  return out;
}

std::shared_ptr<AgentMessage> AgentKind::make(std::string messageId, std::optional<std::string> senderName,
                                              Json fields) const {
  AgentMessageParts parts;
  parts.kind = this;
  parts.messageId = std::move(messageId);
  parts.createdAt = async::now();
  parts.senderName = std::move(senderName);
  parts.fields = std::move(fields);
  return factory_(std::move(parts));
}

std::shared_ptr<AgentMessage> AgentKind::read(const Json& json) const {
  auto messageId = optionalString(lookup(json, "message_id"));
  auto senderName = optionalString(lookup(json, "sender_name"));
  Json fields = readFields(json);
  return make(messageIdOrNew(messageId), std::move(senderName), std::move(fields));
}

std::shared_ptr<AgentMessage> AgentKind::build(const Json& fields, const AgentMessageOptions& options) const {
  return make(messageIdOrNew(options.messageId), options.senderName, readFields(fields));
}

std::shared_ptr<AgentMessage> AgentKind::copy(const AgentMessage& from, const Json& changes) const {
  if (!changes.is_object()) throw ArgumentError("changes", "must be an object", json::dump(changes));
  Json merged = from.fields_;
  for (const auto& [key, value] : changes.items()) {
    if (!fieldSpec(key)) throw ArgumentError("changes", "not a key of " + type_, key);
    merged[key] = value;
  }
  // Only the changed keys are read again; the held ones are already read.
  for (std::size_t index : readOrder_) {
    const auto& spec = fields_[index];
    if (!changes.contains(spec.key)) continue;
    auto value = spec.read(FieldInput{merged, spec.key, lookup(merged, spec.key), merged});
    if (value) {
      merged[spec.key] = std::move(*value);
    } else {
      merged.erase(spec.key);
    }
  }
  Json ordered = Json::object();
  for (const auto& spec : fields_) {
    if (auto it = merged.find(spec.key); it != merged.end()) ordered[spec.key] = std::move(*it);
  }
  AgentMessageParts parts;
  parts.kind = this;
  parts.messageId = from.messageId_;
  parts.createdAt = from.createdAt_;
  parts.metadata = from.metadata_;
  parts.senderName = from.senderName_;
  parts.fields = std::move(ordered);
  return factory_(std::move(parts));
}

}  // namespace tandrel
