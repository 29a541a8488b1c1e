/*
 * Turns thread starts and received agent messages into sessions that stay in step.
 * handleAgentMessage publishes each message, wakes the start it answers, then hands it to its
 * thread's session or buffers it. startThread waits on that wake-up, opens the session, adds the
 * first input and only then drains the buffer. The pending-start table is keyed by trimmed message
 * id, and sessions and buffers by trimmed thread path, so ids must be trimmed before a lookup.
 */
#include "tandrel_agents/chat/chat_client.h"

#include "core/errors.h"
#include "core/uuid.h"
#include "tandrel_agents/chat/chat_input_content.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <algorithm>

namespace tandrel {

namespace {

constexpr const char* kNoThreadId = "Agent did not return a thread_id for the new thread.";
constexpr const char* kStoppedDuringStart = "Chat client stopped while waiting for the agent to start the thread.";

// Turns an empty list into an absent field, so the start message leaves it out instead of carrying
// an empty list.
template <class T>
std::optional<std::vector<T>> nonEmpty(const std::vector<T>& list) {
  if (list.empty()) return std::nullopt;
  return list;
}

}  // namespace

BaseChatClient::BaseChatClient() = default;

std::optional<std::string> BaseChatClient::cleanParticipantName(const std::optional<std::string>& name) {
  return chatCleanText(name);
}

BaseChatClient::~BaseChatClient() {
  // Views may keep sessions longer than the client; their sends then fail.
  for (const auto& session : sessions_) session->detachClient();
}

// ---------------------------------------------------------------------------
// Sessions

ChatThreadSessionPtr BaseChatClient::findSession(const std::string& threadPath) const {
  // Exact lookup: the caller passes an already trimmed path, and an unknown one gives null.
  auto it = sessionsByPath_.find(threadPath);
  return it == sessionsByPath_.end() ? nullptr : it->second;
}

ChatThreadSessionPtr BaseChatClient::openThread(std::string_view threadPath, bool load) {
  auto path = chatTrimmed(threadPath);
  if (path.empty()) throw ArgumentError("threadPath", "thread path cannot be empty", std::string(threadPath));
  if (auto session = findSession(path)) {
    // The open is detached, so the caller gets the session back before its opening has necessarily
    // finished.
    if (!session->isOpen()) async::detach(session->open(load));
    return session;
  }
  // The session keeps a reference to this client, which is why the destructor detaches every
  // session. It is built before the path is moved into the map, and registered before opening so
  // that messages arriving meanwhile find it.
  auto session = std::make_shared<ChatThreadSession>(ChatThreadSession::key(), *this, path);
  sessions_.push_back(session);
  sessionsByPath_.emplace(std::move(path), session);
  async::detach(session->open(load));
  notifyListeners();
  return session;
}

async::Task<void> BaseChatClient::reopenOpenSessions() {
  co_await async::bind(lifetime_);
  // A copy: sessions made meanwhile are opened by their own openThread.
  auto sessions = sessions_;
  for (const auto& session : sessions) {
    // Checked at each session's turn, because one may have been closed while an earlier one was
    // being awaited.
    if (session->isOpen()) co_await session->open(true, session->lastTurnId());
  }
}

// ---------------------------------------------------------------------------
// Thread starts

AgentMessagePtr BaseChatClient::buildStart(const ChatThreadStart& request, const std::string& messageId) const {
  auto sender = cleanParticipantName(request.senderName);
  // A blank name in the request falls through to the transport's default, which is cleaned the
  // same way; if both are blank the start carries no sender.
  if (!sender) sender = cleanParticipantName(defaultSenderName());
  StartThread::Fields fields;
  if (!request.omitContent) fields.content = agentInputContent(request.attachments, request.text.value_or(""));
  fields.name = chatCleanText(request.name);
  fields.realtimeProtocol = chatCleanText(request.realtimeProtocol);
  fields.provider = chatCleanText(request.provider);
  fields.model = chatCleanText(request.model);
  fields.voice = chatCleanText(request.voice);
  fields.outputModalities = nonEmpty(request.outputModalities);
  fields.clientToolkits = nonEmpty(request.clientToolkits);
  return StartThread::create(fields, {messageId, sender});
}

async::Task<ChatThreadStartResult> BaseChatClient::startThread(ChatThreadStart request) {
  co_await async::bind(lifetime_);
  std::string messageId = chatTrimmed(request.messageId.value_or(std::string()));
  // The id must be settled before the message is built: it is the key under which the agent's
  // answer is matched.
  if (messageId.empty()) messageId = newUuidV4();
  auto start = std::dynamic_pointer_cast<const StartThread>(buildStart(request, messageId));

  // Only the table holds the completer: when the client goes, the wait is
  // abandoned with it.
  const auto serial = nextStartSerial_++;
  async::Future<AgentMessagePtr> answered;
  {
    PendingStart pending{serial, {}};
    answered = pending.answer.future();
    // Registered before sending, so even an immediate answer finds its entry. A second start with
    // the same message id replaces the first one's entry.
    pendingThreadStarts_.insert_or_assign(messageId, std::move(pending));
  }
  AgentMessagePtr answer;
  std::exception_ptr failure;
  try {
    co_await sendAgentMessage(start);
    answer = co_await answered;
  } catch (...) {
    // Kept rather than rethrown here, so that success and failure share the table cleanup below.
    failure = std::current_exception();
  }
  // The serial protects a replacement entry. If start 0 and start 1 share an id and the send of 0
  // fails, 0 finds serial 1 here and leaves that entry alone.
  if (auto it = pendingThreadStarts_.find(messageId); it != pendingThreadStarts_.end() && it->second.serial == serial) {
    pendingThreadStarts_.erase(it);
  }
  if (failure) std::rethrow_exception(failure);

  std::string threadId;
  if (const auto* started = answer->as<ThreadStarted>()) threadId = chatTrimmed(started->threadId());
  // A rejection ends here too: it completes the wait like an answer, but only ThreadStarted
  // supplies an id. A blank id counts as none.
  if (threadId.empty()) throw StateError(kNoThreadId);

  auto session = openThread(threadId, false);
  if (!request.omitContent) {
    // Built from the start message rather than the request, so the session shows the cleaned
    // values that were sent, under the same message id and creation time.
    TurnStart::Fields fields;
    fields.threadId = threadId;
    fields.content = start->content().value_or(AgentInputContentList{});
    fields.backend = start->backend();
    fields.provider = start->provider();
    fields.model = start->model();
    fields.voice = start->voice();
    fields.outputModalities = start->outputModalities();
    fields.instructions = start->instructions();
    fields.mcp = start->mcp();
    fields.clientToolkits = start->clientToolkits();
    fields.toolkits = start->toolkits();
    fields.toolChoice = start->toolChoice();
    auto firstInput = TurnStart::create(fields, {messageId, start->senderName()});
    session->addAgentMessage(AgentMessageEvent::create(firstInput, start->createdAt()));
  }
  // Drained after the first input is added, so the agent's early replies follow the input they
  // answer.
  drainPendingSessionEvents(threadId, *session);

  ChatThreadStartResult result{threadId, std::nullopt};
  if (const Json* realtime = answer->field("realtime_connection")) result.realtimeConnection = *realtime;
  co_return result;
}

void BaseChatClient::failPendingThreadStarts() {
  // The table is emptied before any wait is failed, so code resumed by a failure cannot disturb
  // the loop.
  auto pending = std::move(pendingThreadStarts_);
  pendingThreadStarts_.clear();
  for (auto& [id, start] : pending) start.answer.tryCompleteError(std::make_exception_ptr(StateError(kStoppedDuringStart)));
}

// ---------------------------------------------------------------------------
// Receiving

void BaseChatClient::handleAgentMessage(AgentMessagePtr message, std::optional<Timestamp> createdAt,
                                        std::optional<QByteArray> attachment) {
  // The attachment is copied here because the session's event below takes it by move.
  events_.add(AgentMessageEvent::create(message, createdAt, attachment));

  if (message->is<ThreadStarted>() || message->is<ThreadStartRejected>()) {
    const Json* source = message->field("source_message_id");
    // Trimmed to match the trimmed key stored by startThread; a missing or non-string id leaves
    // every start waiting. The entry is not erased here, since startThread removes it on waking.
    auto sourceId = source && source->is_string() ? chatTrimmed(source->get_ref<const std::string&>()) : std::string();
    if (!sourceId.empty()) {
      if (auto it = pendingThreadStarts_.find(sourceId); it != pendingThreadStarts_.end()) {
        it->second.answer.tryComplete(message);
      }
    }
  }

  if (const auto* threadMessage = message->as<AgentThreadMessage>()) {
    auto threadId = chatTrimmed(threadMessage->threadId());
    if (!threadId.empty()) {
      auto event = AgentMessageEvent::create(message, createdAt, std::move(attachment));
      if (auto session = findSession(threadId)) {
        session->addAgentMessage(event);
      } else {
        bufferSessionEvent(threadId, std::move(event));
      }
    }
  }
  notifyListeners();
}

void BaseChatClient::bufferSessionEvent(const std::string& threadId, AgentMessageEventPtr event) {
  auto [it, added] = pendingSessionEvents_.try_emplace(threadId);
  // Only a new thread joins the order queue, which keeps one queue entry per buffered thread. The
  // 101st thread evicts the one buffered first, with all its events.
  if (added) {
    bufferedThreadOrder_.push_back(threadId);
    if (bufferedThreadOrder_.size() > kMaxBufferedThreads) {
      pendingSessionEvents_.erase(bufferedThreadOrder_.front());
      bufferedThreadOrder_.pop_front();
    }
  }
  auto& events = pendingSessionEvents_[threadId];
  events.push_back(std::move(event));
  // The oldest event gives way: after 1001 events, the 2nd to the 1001st remain.
  if (events.size() > kMaxBufferedEventsPerThread) events.pop_front();
}

void BaseChatClient::drainPendingSessionEvents(const std::string& threadId, ChatThreadSession& session) {
  auto it = pendingSessionEvents_.find(threadId);
  if (it == pendingSessionEvents_.end()) return;
  auto events = std::move(it->second);
  pendingSessionEvents_.erase(it);
  // The queue entry must go with the buffer; a stale one would count towards the limit and could
  // later evict a newer buffer of the same thread.
  std::erase(bufferedThreadOrder_, threadId);
  for (const auto& event : events) session.addAgentMessage(event);
}

void BaseChatClient::emitConnectionStatus(const std::string& message, const std::string& status,
                                          std::optional<std::string> reason,
                                          std::optional<async::Duration> retryDelay) {
  AgentConnectionStatus::Fields fields{status, message, std::move(reason), std::nullopt};
  if (retryDelay) {
    // The cast cuts off fractions of a millisecond before dividing: 1500 ms gives 1.5.
    fields.retryInSeconds =
        double(std::chrono::duration_cast<std::chrono::milliseconds>(*retryDelay).count()) / 1000.0;
  }
  events_.add(AgentMessageEvent::create(AgentConnectionStatus::create(fields)));
  notifyListeners();
}

}  // namespace tandrel
