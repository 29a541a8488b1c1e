#include "tandrel_agents/messages/agent_message_kinds.h"

#include "tandrel/common/record_reader.h"


namespace tandrel {

namespace {

AgentInputContentList contentList(const Json* list) {
  AgentInputContentList out;
  if (!list) return out;
  out.reserve(list->size());
  for (const auto& part : *list) out.push_back(AgentInputContent::fromJson(part));
  return out;
}

std::optional<Json> toolkitsJson(const std::optional<TurnToolkits>& toolkits) {
  if (!toolkits) return std::nullopt;
  return turnToolkitsToJson(*toolkits);
}

// The settings thread starts and turn starts share, after their own keys.
template <class F>
RecordWriter& withTurnSettings(RecordWriter& w, const F& f) {
  return w.whenSet("backend", f.backend)
      .whenSet("provider", f.provider)
      .whenSet("model", f.model)
      .whenSet("voice", f.voice)
      .whenSet("output_modalities", f.outputModalities)
      .whenSet("instructions", f.instructions)
      .whenSet("mcp", f.mcp)
      .whenSet("client_toolkits", f.clientToolkits)
      .whenSet("toolkits", toolkitsJson(f.toolkits))
      .whenSet("tool_choice", f.toolChoice);
}

template <class T>
std::shared_ptr<const T> make(RecordWriter& fields, const AgentMessageOptions& options) {
  return AgentMessage::build<T>(fields.take(), options);
}

template <class T>
std::shared_ptr<const T> make(RecordWriter&& fields, const AgentMessageOptions& options) {
  return make<T>(fields, options);
}

std::optional<std::vector<ClientToolkitDescription>> clientToolkitsOf(const Json* list) {
  if (!list) return std::nullopt;
  std::vector<ClientToolkitDescription> out;
  for (const auto& entry : *list) out.push_back(ClientToolkitDescription::fromJson(entry));
  return out;
}

std::optional<TurnToolkits> toolkitsOf(const Json* map) {
  if (!map) return std::nullopt;
  return turnToolkitsFromJson(*map);
}

ContentPtr contentOf(const Json* header) {
  if (!header) return nullptr;
  return readContent(*header);
}

Json bytesJson(const QByteArray& data) {
  return Json::binary(std::vector<std::uint8_t>(data.begin(), data.end()));
}

}  // namespace

std::shared_ptr<const StartThread> StartThread::create(const Fields& f, const AgentMessageOptions& options) {
  RecordWriter w;
  w.whenSet("content", f.content).whenSet("name", f.name).whenSet("realtime_protocol", f.realtimeProtocol);
  return make<StartThread>(withTurnSettings(w, f), options);
}

std::optional<AgentInputContentList> StartThread::content() const {
  const Json* list = field("content");
  if (!list) return std::nullopt;
  return contentList(list);
}

std::optional<std::vector<ClientToolkitDescription>> StartThread::clientToolkits() const {
  return clientToolkitsOf(field("client_toolkits"));
}

std::optional<TurnToolkits> StartThread::toolkits() const { return toolkitsOf(field("toolkits")); }

#define TANDREL_AGENT_THREAD_REQUEST_CREATE(Class)                                                  \
  std::shared_ptr<const Class> Class::create(std::string threadId, const AgentMessageOptions& options) { \
    return make<Class>(RecordWriter().always("thread_id", threadId), options);                       \
  }

TANDREL_AGENT_THREAD_REQUEST_CREATE(ClearThread)
TANDREL_AGENT_THREAD_REQUEST_CREATE(CloseThread)
TANDREL_AGENT_THREAD_REQUEST_CREATE(DeleteThread)
TANDREL_AGENT_THREAD_REQUEST_CREATE(CapabilitiesRequest)

#undef TANDREL_AGENT_THREAD_REQUEST_CREATE

#define TANDREL_AGENT_PLAIN_REQUEST_CREATE(Class)                                      \
  std::shared_ptr<const Class> Class::create(const AgentMessageOptions& options) { \
    return make<Class>(RecordWriter(), options);                                    \
  }

TANDREL_AGENT_PLAIN_REQUEST_CREATE(WatchThreads)
TANDREL_AGENT_PLAIN_REQUEST_CREATE(UnwatchThreads)
TANDREL_AGENT_PLAIN_REQUEST_CREATE(ModelsRequest)

#undef TANDREL_AGENT_PLAIN_REQUEST_CREATE

std::shared_ptr<const OpenThread> OpenThread::create(const Fields& f, const AgentMessageOptions& options) {
  return make<OpenThread>(RecordWriter()
                              .always("thread_id", f.threadId)
                              .whenSet("backend", f.backend)
                              .whenSet("load", f.load)
                              .whenSet("since_turn", f.sinceTurn),
                          options);
}

std::shared_ptr<const RenameThread> RenameThread::create(std::string threadId, std::string name,
                                                         const AgentMessageOptions& options) {
  return make<RenameThread>(RecordWriter().always("thread_id", threadId).always("name", name), options);
}

std::shared_ptr<const ListThreads> ListThreads::create(std::int64_t limit, std::int64_t offset,
                                                       const AgentMessageOptions& options) {
  return make<ListThreads>(RecordWriter().always("limit", limit).always("offset", offset), options);
}

std::shared_ptr<const TurnStart> TurnStart::create(const Fields& f, const AgentMessageOptions& options) {
  RecordWriter w;
  w.always("thread_id", f.threadId).whenSet("turn_id", f.turnId).always("content", f.content);
  return make<TurnStart>(withTurnSettings(w, f), options);
}

AgentInputContentList TurnStart::content() const { return contentList(field("content")); }

std::optional<std::vector<ClientToolkitDescription>> TurnStart::clientToolkits() const {
  return clientToolkitsOf(field("client_toolkits"));
}

std::optional<TurnToolkits> TurnStart::toolkits() const { return toolkitsOf(field("toolkits")); }

std::shared_ptr<const TurnSteer> TurnSteer::create(std::string threadId, std::string turnId,
                                                   const AgentInputContentList& content,
                                                   const AgentMessageOptions& options) {
  return make<TurnSteer>(
      RecordWriter().always("thread_id", threadId).always("content", content).always("turn_id", turnId), options);
}

AgentInputContentList TurnSteer::content() const { return contentList(field("content")); }

std::shared_ptr<const TurnInterrupt> TurnInterrupt::create(std::string threadId, std::string turnId,
                                                           const AgentMessageOptions& options) {
  return make<TurnInterrupt>(RecordWriter().always("thread_id", threadId).always("turn_id", turnId), options);
}

AgentInputContentList TurnStartAccepted::content() const { return contentList(field("content")); }

std::shared_ptr<const ChangeModel> ChangeModel::create(const Fields& f, const AgentMessageOptions& options) {
  return make<ChangeModel>(RecordWriter()
                               .always("thread_id", f.threadId)
                               .whenSet("backend", f.backend)
                               .whenSet("provider", f.provider)
                               .whenSet("model", f.model)
                               .whenSet("voice", f.voice),
                           options);
}

std::shared_ptr<const AgentConnectionStatus> AgentConnectionStatus::create(const Fields& f,
                                                                           const AgentMessageOptions& options) {
  return make<AgentConnectionStatus>(RecordWriter()
                                         .always("status", f.status)
                                         .whenSet("message", f.message)
                                         .whenSet("reason", f.reason)
                                         .whenSet("retry_in_seconds", f.retryInSeconds),
                                     options);
}

ContentPtr AgentToolCallEnded::result() const { return contentOf(field("result")); }

std::shared_ptr<const ApproveAgentToolCall> ApproveAgentToolCall::create(std::string threadId, std::string turnId,
                                                                         std::string itemId,
                                                                         const AgentMessageOptions& options) {
  return make<ApproveAgentToolCall>(
      RecordWriter().always("thread_id", threadId).always("turn_id", turnId).always("item_id", itemId), options);
}

std::shared_ptr<const RejectAgentToolCall> RejectAgentToolCall::create(std::string threadId, std::string turnId,
                                                                       std::string itemId,
                                                                       const AgentMessageOptions& options) {
  return make<RejectAgentToolCall>(
      RecordWriter().always("thread_id", threadId).always("turn_id", turnId).always("item_id", itemId), options);
}

std::shared_ptr<const AgentClientToolCallResponse> AgentClientToolCallResponse::create(
    std::string threadId, std::string turnId, std::string requestId, const Content& response,
    const AgentMessageOptions& options) {
  return make<AgentClientToolCallResponse>(RecordWriter()
                                               .always("thread_id", threadId)
                                               .always("turn_id", turnId)
                                               .always("request_id", requestId)
                                               .always("response", response.header()),
                                           options);
}

ContentPtr AgentClientToolCallResponse::response() const { return contentOf(field("response")); }

std::shared_ptr<const AgentSecretResponse> AgentSecretResponse::create(const Fields& f,
                                                                       const AgentMessageOptions& options) {
  return make<AgentSecretResponse>(RecordWriter()
                                       .always("thread_id", f.threadId)
                                       .always("turn_id", f.turnId)
                                       .always("request_id", f.requestId)
                                       .whenSet("value", f.value)
                                       .whenSet("authorization_code", f.authorizationCode)
                                       .whenSet("redirect_uri", f.redirectUri)
                                       .whenSet("error", f.error),
                                   options);
}

std::shared_ptr<const AgentRealtimeAudioChunk> AgentRealtimeAudioChunk::create(std::string threadId,
                                                                               const AgentAudioFormat& format,
                                                                               const QByteArray& data,
                                                                               const AgentMessageOptions& options) {
  RecordWriter w;
  w.always("thread_id", threadId);
  if (!data.isEmpty()) w.always("data", bytesJson(data));
  return make<AgentRealtimeAudioChunk>(w.always("format", format), options);
}

std::shared_ptr<const AgentRealtimeAudioCommit> AgentRealtimeAudioCommit::create(
    const Fields& f, const AgentMessageOptions& options) {
  return make<AgentRealtimeAudioCommit>(RecordWriter()
                                            .always("thread_id", f.threadId)
                                            .whenSet("turn_id", f.turnId)
                                            .whenSet("text", f.text)
                                            .whenSet("status", f.status)
                                            .whenSet("transcription_item_id", f.transcriptionItemId),
                                        options);
}

}  // namespace tandrel
