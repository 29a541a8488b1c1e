/*
 * Takes a conversation from "no thread yet" to a thread path the host can open, by typed text or
 * by realtime voice, over either a chat client or a room in which the named agent has to be
 * online. A start records its pending state, waits for the agent if it must, sends the start
 * message, and hands the returned path to the host through the callbacks. Starts run as coroutines
 * that can outlast the wish for them: `generation_` numbers the text starts and `realtimeEpoch_`
 * the voice starts, and a coroutine with an old number withdraws or drops its result. Until a path
 * exists, model choices and model lists go to the model controller only.
 */
#include "conversation/new_thread/new_chat_thread_flow.h"

#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/media/realtime_webrtc_session.h"
#include "conversation/new_thread/new_chat_thread_requests.h"
#include "conversation/new_thread/start_new_chat_thread.h"
#include "conversation/threads/chat_thread_controller.h"
#include "conversation/threads/pending_send_wait.h"
#include "core/errors.h"
#include "core/uuid.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/room_events.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_agents/chat/chat_client.h"
#include "tandrel_agents/chat/chat_client_messaging.h"
#include "tandrel_agents/chat/chat_client_websocket.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

namespace tandrel::chat {
namespace {

// The same type serves both directions: requests to the agent are sent under it, and onRoomEvent
// drops room messages of another type.
constexpr const char* kAgentRoomMessageType = "agent-message";

// A missing text and one of white space only, such as "  ", both count as blank, so neither passes
// for a thread path.
bool isBlank(const std::optional<std::string>& text) { return !text || chatTrimmedView(*text).empty(); }

[[noreturn]] void failStart(const std::string& text) { throw RoomServerException(text); }

}  // namespace

NewChatThreadFlow::NewChatThreadFlow(NewChatThreadInputs inputs, Callbacks callbacks,
                                     engine::BinaryMessenger* webrtcMessenger)
    : inputs_(std::move(inputs)), callbacks_(std::move(callbacks)) {
  webrtcSession_ = webrtcMessenger ? std::make_unique<RealtimeWebrtcSession>(*webrtcMessenger)
                                   : std::make_unique<RealtimeWebrtcSession>();
  bindModelController();
  bindRoom();
  bindChatClient();
  // The messaging listener reports later changes only, so an agent that is already online has to
  // be looked up once here.
  onMessagingChanged();
}

NewChatThreadFlow::~NewChatThreadFlow() { dispose(); }

// `disposed_` is set before anything is cancelled, so that whatever the cancelled waiters wake
// finds the flow disposed and rebuild() stays silent. The destructor calls this too; a second call
// does nothing.
void NewChatThreadFlow::dispose() {
  if (disposed_) return;
  disposed_ = true;
  unbindRoom();
  chatClientEvents_.cancel();
  webrtcSession_->stop().ignore();
  // Callers still awaiting a voice thread or the agent get a ChatSendCancelledException from this
  // line and the next, rather than waiting on a completer nobody will complete.
  resetRealtimeAudioThreadState();
  cancelWaitingForAgent();
  unbindModelController();
  lifetime_.end();
}

// ---- Binding

void NewChatThreadFlow::bindModelController() {
  auto* models = inputs_.modelController;
  if (!models) return;
  // Before the thread exists a choice is only recorded: it travels with the
  // start.
  models->setModelChangeHandler([models](const DatasetChatModelOption& option) {
    // The handlers capture the controller and not the flow; `this` is passed only as the owner, to
    // be named again in unbindChangeHandler.
    models->selectModelLocally(option);
    return async::readyFuture();
  }, this);
  models->setVoiceChangeHandler([models](const std::string& voice) {
    models->selectVoiceLocally(voice);
    return async::readyFuture();
  }, this);
}

// Works on the controller in `inputs_`, so update() must call it before it replaces the inputs.
void NewChatThreadFlow::unbindModelController() {
  if (!inputs_.modelController) return;
  inputs_.modelController->unbindChangeHandler(this);
}

void NewChatThreadFlow::bindRoom() {
  auto* room = inputs_.room;
  if (!room) return;
  roomEvents_ = room->listen([this](const RoomEventPtr& event) {
    if (const auto* received = eventAs<RoomMessageEvent>(event)) onRoomEvent(received->message());
  });
  messagingListening_ = room->messaging().addListener([this] { onMessagingChanged(); });
}

void NewChatThreadFlow::unbindRoom() {
  roomEvents_.cancel();
  messagingListening_.cancel();
}

void NewChatThreadFlow::bindChatClient() {
  // Comes before the null check so that a client that was taken away stops delivering payloads as
  // well.
  chatClientEvents_.cancel();
  auto* client = inputs_.chatClient;
  if (!client) return;
  agentParticipant_.reset();
  client->start().ignore();
  // Payloads from the client and from the room meet in onAgentPayload, which does not need to know
  // the transport.
  chatClientEvents_ = client->events().listen([this](const AgentMessageEventPtr& event) {
    if (!disposed_ && event) onAgentPayload(event->payload());
  });
  requestModels();
}

// Looks the agent up again and keeps one of three results: found, absent, or ambiguous when the
// lookup throws. A waiting start is woken by the first and failed by the last; an absent agent
// leaves it waiting.
void NewChatThreadFlow::onMessagingChanged() {
  if (disposed_ || !inputs_.room) return;
  RemoteParticipantPtr found;
  bool ambiguous = false;
  try {
    found = findNamedAgent(*inputs_.room, inputs_.agentName);
  } catch (const RoomServerException&) {
    ambiguous = true;
  }
  // Messaging changes that concern other participants end here; otherwise each one would redraw
  // the view and ask the agent for its models again.
  if (found == agentParticipant_ && ambiguous == agentAmbiguous_) return;
  agentParticipant_ = std::move(found);
  agentAmbiguous_ = ambiguous;
  rebuild();
  requestModels();
  if (!agentOnlineWaiter_) return;
  // The waiter is taken out of the member before it completes, so code resumed by the completion
  // cannot meet a waiter that is already spent. Only the last branch puts it back.
  auto waiter = std::move(*agentOnlineWaiter_);
  if (agentParticipant_) {
    agentOnlineWaiter_.reset();
    waiter.tryComplete(agentParticipant_);
  } else if (agentAmbiguous_) {
    agentOnlineWaiter_.reset();
    waiter.tryCompleteError(std::make_exception_ptr(RoomServerException(moreThanOneAgentNamed(inputs_.agentName))));
  } else {
    agentOnlineWaiter_ = std::move(waiter);
  }
}

void NewChatThreadFlow::onRoomEvent(const RoomMessage& message) {
  if (disposed_ || message.type != kAgentRoomMessageType || !agentParticipant_) return;
  // With several participants in the room, only the agent this flow is bound to may change the
  // model options.
  if (message.fromParticipantId != agentParticipant_->id()) return;
  const Json* body = &message.message;
  if (!body->is_object()) return;
  // Two shapes are accepted. {"type": "tandrel.agent.models.response", ...} is used as it is;
  // {"payload": {"type": ...}} has no string "type" outside, so its inner object is used. Only one
  // level is unwrapped, and a "payload" that is not an object drops the message.
  if (const auto type = body->find("type"); type == body->end() || !type->is_string()) {
    const auto payload = body->find("payload");
    if (payload == body->end() || !payload->is_object()) return;
    body = &*payload;
  }
  onAgentPayload(*body);
}

void NewChatThreadFlow::onAgentPayload(const Json& payload) {
  auto* models = inputs_.modelController;
  if (!models || !payload.is_object()) return;
  const auto type = payload.find("type");
  if (type == payload.end() || !type->is_string()) return;
  if (*type == "tandrel.agent.models.response") {
    models->applyModelsResponse(arrowValueFromJson(payload));
  } else if (*type == "tandrel.agent.model.changed") {
    const auto thread = payload.find("thread_id");
    // A change that names a thread belongs to that thread. Only one with "thread_id" absent or
    // null concerns the choice made before a thread exists.
    if (thread == payload.end() || thread->is_null()) models->applyModelChanged(arrowValueFromJson(payload));
  }
}

// The chat client takes precedence; over the room a request needs a known agent, so
// onMessagingChanged calls this again when the agent changes. The try covers a send that throws at
// once, and ignore() one that fails later.
void NewChatThreadFlow::requestModels() {
  if (disposed_) return;
  try {
    if (inputs_.chatClient) {
      inputs_.chatClient->sendAgentMessage(ModelsRequest::create()).ignore();
    } else if (inputs_.room && agentParticipant_) {
      inputs_.room->messaging()
          .sendMessage(agentParticipant_, kAgentRoomMessageType, ModelsRequest::create()->toJson())
          .ignore();
    }
  } catch (const std::exception&) {
    // The options stay as they are; the next binding asks again.
  }
}

// Swaps the inputs in a fixed order: compare old and new, unbind from the old objects, move the
// new inputs in, then bind. The comparisons and unbind calls read `inputs_`, so they would see the
// wrong objects after the move.
void NewChatThreadFlow::update(NewChatThreadInputs inputs) {
  if (disposed_) return;
  const bool rebinding = inputs.room != inputs_.room || inputs.controller != inputs_.controller ||
                         inputs.chatClient != inputs_.chatClient;
  const bool modelsChanged = inputs.modelController != inputs_.modelController;
  const bool agentChanged = inputs.agentName != inputs_.agentName;
  if (modelsChanged) unbindModelController();
  if (rebinding) unbindRoom();
  const bool chatClientChanged = inputs.chatClient != inputs_.chatClient;
  inputs_ = std::move(inputs);
  if (modelsChanged) bindModelController();
  if (rebinding || agentChanged) {
    // Outdates a running start first. When cancelWaitingForAgent() then wakes it with an
    // exception, it finds its number old and leaves without touching the new state.
    ++generation_;
    // A start that is forgotten must not leave the model choice locked.
    if (startUnderWay()) unlockModels();
    clearStartState();
    resolvedThreadPath_.reset();
    cancelWaitingForAgent();
  }
  if (rebinding) {
    bindRoom();
    // A change of room or controller alone keeps the subscription to the client, which is neither
    // started again nor asked for its models again here.
    if (chatClientChanged) bindChatClient();
  }
  if (agentChanged && inputs_.controller) inputs_.controller->clear();
  if (rebinding || agentChanged) {
    // Another agent is looked for afresh.
    agentParticipant_.reset();
    agentAmbiguous_ = false;
    onMessagingChanged();
  }
  if (modelsChanged) requestModels();
  // Needed even after onMessagingChanged(): if no agent is found, the state equals the one just
  // reset and that method returns without notifying.
  rebuild();
}

// ---- State

std::optional<std::string> NewChatThreadFlow::activeThreadPath() const {
  // The host's path wins over the one this flow resolved itself: with "a" from the host and "b"
  // resolved, the result is "a". Blank paths are passed over, and the result is trimmed.
  if (!isBlank(inputs_.threadPath)) return chatTrimmed(*inputs_.threadPath);
  if (!isBlank(resolvedThreadPath_)) return chatTrimmed(*resolvedThreadPath_);
  return std::nullopt;
}

ChatThreadSnapshotPtr NewChatThreadFlow::snapshot() const {
  auto snapshot = std::make_shared<ChatThreadSnapshot>();
  if (agentParticipant_) {
    snapshot->agentOnline = true;
    snapshot->onlineParticipants.push_back(agentParticipant_);
    // Only a boolean true sets a flag; a missing attribute or the text "true" counts as false.
    const auto flag = [&](const char* name) {
      const auto value = agentParticipant_->getAttribute(name);
      return value && value->is_boolean() && value->get<bool>();
    };
    snapshot->supportsAgentMessages = flag("supports_agent_messages");
    snapshot->supportsMcp = flag("supports_mcp");
  }
  return snapshot;
}

QString NewChatThreadFlow::pendingSendText() const {
  if (waitingForAgent_) return "Waiting for " + QString::fromStdString(inputs_.agentName) + " to be ready.";
  return "Wait for the message to be accepted.";
}

bool NewChatThreadFlow::audioInputEnabled() const {
  if (!inputs_.room && !inputs_.chatClient) return false;
  return inputs_.modelController && inputs_.modelController->supportsAudioInput();
}

bool NewChatThreadFlow::realtimeAudio() const {
  return inputs_.modelController && inputs_.modelController->activeTurnDetection() == "automatic";
}

bool NewChatThreadFlow::webrtcAudio() const {
  // realtimeAudio() has to stand before the last operand, because it is what checks
  // `modelController` for null.
  return (inputs_.room || inputs_.chatClient) && realtimeAudio() && inputs_.modelController->prefersWebrtcRealtime();
}

void NewChatThreadFlow::rebuild() {
  if (!disposed_) notifyListeners();
}

// Completes the future startNewThread() returned, without an error even when the start failed:
// failures are shown through `error_`. As this also empties `error_` and `pendingMessage_`, a
// caller that wants to set either must do so afterwards.
void NewChatThreadFlow::clearStartState() {
  if (startSettled_) {
    auto settled = std::move(*startSettled_);
    startSettled_.reset();
    settled.tryComplete();
  }
  sending_ = false;
  waitingForAgent_ = false;
  error_.reset();
  pendingMessage_.reset();
}

// Counterpart of the lock set in startNewThread(). Whatever ends a start has to call this, or the
// model choice stays locked.
void NewChatThreadFlow::unlockModels() {
  if (inputs_.modelController) inputs_.modelController->setLocked(false);
}

// Callers read no member after this call; what they still need, such as the controller pointer,
// they copy to a local first.
void NewChatThreadFlow::resolveThread(const std::string& path, const std::optional<std::string>& name) {
  // The host may replace or destroy this flow from inside its callbacks.
  const auto callbacks = callbacks_;
  if (callbacks.onThreadResolved) callbacks.onThreadResolved(path, name);
  if (callbacks.onThreadPathChanged) callbacks.onThreadPathChanged(path);
}

// The room's name for the local user comes first, then the one known to the chat client. A
// dynamic_cast of a null client gives null, so having neither ends in no name.
std::optional<std::string> NewChatThreadFlow::localSenderName() const {
  if (inputs_.room) {
    if (auto name = roomLocalSenderName(*inputs_.room)) return name;
  }
  if (const auto* socket = dynamic_cast<const WebSocketChatClient*>(inputs_.chatClient)) {
    return BaseChatClient::cleanParticipantName(socket->participantName());
  }
  if (const auto* messaging = dynamic_cast<const MessagingChatClient*>(inputs_.chatClient)) {
    return roomLocalSenderName(messaging->room());
  }
  return std::nullopt;
}

// ---- The agent

async::Future<RemoteParticipantPtr> NewChatThreadFlow::waitForAgentOnline() {
  if (agentParticipant_) return async::Future<RemoteParticipantPtr>::value(agentParticipant_);
  // Text and voice starts share one waiter, so a single arrival wakes both and a single cancel
  // fails both.
  if (!agentOnlineWaiter_) agentOnlineWaiter_.emplace();
  return agentOnlineWaiter_->future();
}

// Gives the agent at once if it is known and otherwise suspends without a time limit, until
// onMessagingChanged() finds it or cancelWaitingForAgent() throws into the wait. The result is
// null only without a room; sendStartThreadMessage() turns that into an error.
async::Task<RemoteParticipantPtr> NewChatThreadFlow::obtainAgent() {
  // Without a room no agent can ever come.
  if (!inputs_.room) co_return nullptr;
  // Waiters are only completed when the lookup result changes. An ambiguity that already exists
  // would therefore leave a new waiter hanging, so it fails here.
  if (agentAmbiguous_) failStart(moreThanOneAgentNamed(inputs_.agentName));
  auto waiting = waitForAgentOnline();
  co_return co_await waiting;
}

void NewChatThreadFlow::cancelWaitingForAgent() {
  if (!agentOnlineWaiter_) return;
  auto waiter = std::move(*agentOnlineWaiter_);
  agentOnlineWaiter_.reset();
  waiter.tryCompleteError(std::make_exception_ptr(ChatSendCancelledException()));
}

// ---- Text start

async::Future<void> NewChatThreadFlow::startNewThread() {
  // A refused call returns a ready future and changes nothing; a second send during a running
  // start is refused in the same way.
  if (disposed_ || !inputs_.controller || !inputs_.modelController || startUnderWay()) return async::readyFuture();
  auto& controller = *inputs_.controller;
  const auto text = chatTrimmed(controller.text());
  const auto attachments = controller.attachmentUploads();
  // One unfinished or failed upload holds back the whole message, text included, rather than
  // sending it without that file.
  for (const auto& attachment : attachments) {
    if (attachment->status() != UploadStatus::completed) return async::readyFuture();
  }
  if (text.empty() && attachments.empty()) return async::readyFuture();
  std::vector<AgentFileContent> files;
  for (const auto& attachment : attachments) {
    if (attachment->path().empty()) continue;
    files.push_back({attachment->path(), chatCleanText(attachment->displayName())});
  }
  // The one id goes into the pending entry, the start message and the entry later given to the
  // controller, so that all three stand for the same message.
  const auto messageId = newUuidV4();
  const auto createdAt = async::now();

  const auto generation = ++generation_;
  // A chat client needs no participant in the room, so only a room start can wait. `sending_` and
  // `waitingForAgent_` are opposites here: with a room and no agent, waiting is true and sending
  // false, until runStartNewThread() swaps them.
  const bool waiting = !inputs_.chatClient && !agentParticipant_;
  PendingAgentMessage pending;
  pending.id = messageId;
  pending.type = "tandrel.agent.turn.start";
  pending.text = text;
  pending.attachments = files;
  pending.senderName = localSenderName();
  pending.createdAt = createdAt;
  pending.isNewThread = true;
  pending.awaitingAcceptance = true;
  pending.awaitingApplication = false;
  pending.awaitingAgentOnline = waiting;
  sending_ = !waiting;
  waitingForAgent_ = waiting;
  error_.reset();
  pendingMessage_ = pending;
  // The model fields are read only when the start message is built, which may be long after the
  // wait for the agent began. The lock keeps the choice as it was on sending.
  if (inputs_.modelController) inputs_.modelController->setLocked(true);
  controller.scrollThreadToBottom(/*animated=*/false);
  // Both the completer and its future have to exist before the coroutine runs: it may finish
  // before it returns, and clearStartState() then completes and removes the completer.
  startSettled_.emplace();
  auto settled = startSettled_->future();
  rebuild();
  runStartNewThread(generation, text, std::move(files), messageId, createdAt).ignore();
  return settled;
}

// The parameters are taken by value because the coroutine goes on after startNewThread() has
// returned. The generation is checked again after each wait, since a cancel or a rebinding may
// have happened meanwhile.
async::Task<void> NewChatThreadFlow::runStartNewThread(std::uint64_t generation, std::string text,
                                                       std::vector<AgentFileContent> files, std::string messageId,
                                                       Timestamp createdAt) {
  co_await async::bind(lifetime_);
  RemoteParticipantPtr agent;
  std::exception_ptr failure;
  try {
    if (!inputs_.chatClient) {
      auto obtaining = obtainAgent();
      agent = co_await obtaining;
    }
    // No cleanup here: whoever raised the generation has already reset the state, which may by now
    // belong to a newer start.
    if (!isCurrent(generation)) co_return;
    if (waitingForAgent_) {
      waitingForAgent_ = false;
      sending_ = true;
      if (pendingMessage_) pendingMessage_->awaitingAgentOnline = false;
      rebuild();
    }
    const auto senderName = localSenderName();
    auto fields = textThreadStartFields(*inputs_.modelController, text, files,
                                        inputs_.controller->clientToolkitDescriptions(),
                                        inputs_.chatClient != nullptr);
    AgentMessagePtr start = StartThread::create(fields, {.messageId = messageId, .senderName = senderName});
    auto sending = sendStartThreadMessage(agent, start, /*realtime=*/false);
    const auto path = co_await sending;
    if (!isCurrent(generation)) {
      // The user cancelled after the start went out: the agent must not go
      // on with a thread nobody will see.
      if (!disposed_) withdrawThread(agent, path).ignore();
      co_return;
    }
    // The same message again, now with the thread's path and no longer marked as new. The
    // controller takes it over so that it stays pending in the opened thread, where acceptance is
    // still awaited.
    PendingAgentMessage second;
    second.id = messageId;
    second.type = "tandrel.agent.turn.start";
    second.path = path;
    second.text = text;
    second.attachments = files;
    second.senderName = senderName;
    second.createdAt = createdAt;
    second.isNewThread = false;
    second.awaitingAcceptance = true;
    second.awaitingApplication = false;
    second.awaitingAgentOnline = false;
    inputs_.controller->markPendingAgentMessage(second);
    clearStartState();
    // Has to follow clearStartState(), which would empty it.
    pendingMessage_ = second;
    unlockModels();
    rebuild();
    auto* controller = inputs_.controller;
    resolveThread(path, std::nullopt);
    // The text is cleared only after success, so a failed or cancelled start leaves it for another
    // try. The host's callbacks may have disposed the controller, hence the check.
    if (!controller->isDisposed()) controller->clear();
    co_return;
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!isCurrent(generation)) co_return;
  clearStartState();
  // Set after clearStartState(), which empties `error_`. A cancel is the user's own doing and
  // shows no error.
  if (!errorAs<ChatSendCancelledException>(failure)) error_ = describeError(failure);
  unlockModels();
  rebuild();
}

// Sends the start over the chat client or the room and returns the new thread's id. As a side
// result it replaces `realtimeConnection_`, with none if the answer has no connection data;
// startWebrtcRealtimeAudioThread() reads it later. `realtime` only chooses the wording of an
// error.
async::Task<std::string> NewChatThreadFlow::sendStartThreadMessage(RemoteParticipantPtr agent, AgentMessagePtr start,
                                                                   bool realtime) {
  co_await async::bind(lifetime_);
  // A reference into the message; the by-value `start` keeps it valid across the waits below.
  const auto& message = *start->as<StartThread>();
  if (auto* client = inputs_.chatClient) {
    ChatThreadStart request;
    if (const auto content = message.content()) {
      for (const auto& part : *content) {
        if (const auto* file = part.file()) request.attachments.push_back(*file);
        if (const auto* textPart = part.text()) request.text = textPart->text;
      }
    } else {
      // A start with no content is told apart from one whose content list is empty; a voice start
      // can thus open a thread without a first message.
      request.omitContent = true;
    }
    request.messageId = message.messageId();
    request.model = message.model();
    request.outputModalities = message.outputModalities().value_or(std::vector<std::string>{});
    request.provider = message.provider();
    request.realtimeProtocol = message.realtimeProtocol();
    request.senderName = message.senderName();
    request.voice = message.voice();
    request.clientToolkits = message.clientToolkits().value_or(std::vector<ClientToolkitDescription>{});
    request.name = message.name();
    auto starting = client->startThread(std::move(request));
    const auto result = co_await starting;
    realtimeConnection_ = result.realtimeConnection ? RealtimeConnectionInfo::fromJson(*result.realtimeConnection)
                                                    : std::nullopt;
    co_return result.threadId;
  }
  // Checked before the agent: without a room obtainAgent() gives null, and the error should name
  // the missing room, not a missing agent.
  if (!inputs_.room) {
    failStart(realtime ? "Realtime audio requires a room." : "Starting a room-backed thread requires a room.");
  }
  if (!agent) failStart("No online agent supports agent messages.");
  // The timeout is added as a bare count to microseconds, so the constant must itself be in
  // microseconds: a count of 5,000,000 puts the deadline five seconds ahead.
  const auto deadline = Timestamp::fromMicros(async::now().micros() + kThreadStartAnswerTimeout.count());
  auto sending = sendRoomThreadStart(*inputs_.room, agent, start, deadline);
  const auto answer = co_await sending;
  realtimeConnection_ =
      answer.realtimeConnection ? RealtimeConnectionInfo::fromJson(*answer.realtimeConnection) : std::nullopt;
  co_return answer.threadId;
}

async::Task<void> NewChatThreadFlow::withdrawThread(RemoteParticipantPtr agent, std::string threadPath) {
  co_await async::bind(lifetime_);
  try {
    if (auto* client = inputs_.chatClient) {
      // The thread is opened only to be closed, so its content is not loaded.
      auto closing = client->openThread(threadPath, /*load=*/false)->close();
      co_await closing;
    } else if (inputs_.room && agent) {
      auto closing = inputs_.room->messaging().sendMessage(agent, kAgentRoomMessageType,
                                                           CloseThread::create(threadPath)->toJson());
      co_await closing;
    }
  } catch (const std::exception&) {
    // Withdrawing is a courtesy to the agent; nothing waits for it.
  }
}

void NewChatThreadFlow::cancelPendingNewThread() {
  if (disposed_ || !startUnderWay()) return;
  // Raised before the waiters are failed, so that a coroutine woken by the next lines already sees
  // itself as outdated and reports nothing.
  ++generation_;
  cancelWaitingForAgent();
  resetRealtimeAudioThreadState();
  clearStartState();
  unlockModels();
  rebuild();
}

// During a start this only cancels it and keeps the typed text. With a thread open it drops the
// resolved path and clears the controller. With neither, the new message screen is already showing
// and nothing happens.
void NewChatThreadFlow::goToNewMessageScreen() {
  if (disposed_) return;
  if (startUnderWay()) {
    cancelPendingNewThread();
    return;
  }
  if (!activeThreadPath()) return;
  resetRealtimeAudioThreadState();
  resolvedThreadPath_.reset();
  error_.reset();
  waitingForAgent_ = false;
  pendingMessage_.reset();
  rebuild();
  auto* controller = inputs_.controller;
  const auto callbacks = callbacks_;
  // A path given by the host stays in `inputs_`; the empty values ask the host to take it back.
  if (callbacks.onThreadResolved) callbacks.onThreadResolved(std::nullopt, std::nullopt);
  if (callbacks.onThreadPathChanged) callbacks.onThreadPathChanged(std::nullopt);
  if (controller && !controller->isDisposed()) {
    controller->clear();
    controller->resetThreadScrollPosition();
  }
}

// ---- Realtime voice

void NewChatThreadFlow::resetRealtimeAudioThreadState() {
  // A voice start still on its way compares its epoch when the answer comes, finds it old, and
  // withdraws the thread it has just created.
  ++realtimeEpoch_;
  realtimeThreadPath_.reset();
  realtimeConnection_.reset();
  if (!realtimeThreadStart_) return;
  auto start = std::move(*realtimeThreadStart_);
  realtimeThreadStart_.reset();
  start.tryCompleteError(std::make_exception_ptr(ChatSendCancelledException()));
}

// Gives the voice thread's path, starting the thread at most once per recording. If three chunks
// come before the answer, the first begins the start and the other two await the same future; a
// fourth after the answer takes the stored path.
async::Task<std::string> NewChatThreadFlow::ensureRealtimeAudioThread(bool resolveWhenStarted) {
  co_await async::bind(lifetime_);
  if (!inputs_.modelController) throw StateError("Realtime audio requires a model controller.");
  std::string path;
  if (!isBlank(realtimeThreadPath_)) {
    path = *realtimeThreadPath_;
  } else {
    async::Future<std::string> started;
    if (realtimeThreadStart_) {
      started = realtimeThreadStart_->future();
    } else {
      async::Completer<std::string> shared;
      started = shared.future();
      started.ignore();
      realtimeThreadStart_ = shared;
      // It may end before it returns.
      runRealtimeThreadStart(realtimeEpoch_, shared).ignore();
    }
    path = co_await started;
  }
  // WebRTC shows the thread as soon as it exists, whereas chunked audio leaves this to the final
  // chunk. The comparison with the active path keeps a repeated call from telling the host twice.
  if (resolveWhenStarted && !disposed_) {
    const auto trimmed = chatTrimmed(path);
    if (!trimmed.empty() && activeThreadPath() != trimmed) {
      resolvedThreadPath_ = trimmed;
      clearStartState();
      unlockModels();
      rebuild();
      resolveThread(trimmed, std::string(kAudioMessageThreadName));
    }
  }
  co_return path;
}

async::Task<void> NewChatThreadFlow::runRealtimeThreadStart(std::uint64_t epoch, async::Completer<std::string> shared) {
  co_await async::bind(lifetime_);
  RemoteParticipantPtr agent;
  try {
    if (!inputs_.chatClient) {
      auto obtaining = obtainAgent();
      agent = co_await obtaining;
    }
    AgentMessagePtr start = StartThread::create(realtimeThreadStartFields(*inputs_.modelController),
                                                {.messageId = newUuidV4(), .senderName = localSenderName()});
    auto sending = sendStartThreadMessage(agent, start, /*realtime=*/true);
    const auto path = co_await sending;
    // `shared` needs no completion here, because resetRealtimeAudioThreadState() failed it when it
    // raised the epoch.
    if (disposed_ || epoch != realtimeEpoch_) {
      // Cancelled meanwhile: the recording that wanted it is gone.
      if (!disposed_) withdrawThread(agent, path).ignore();
      co_return;
    }
    // The path is stored and the member emptied before completion, so that a caller resumed by it
    // takes the stored path and does not join a finished start.
    realtimeThreadPath_ = path;
    realtimeThreadStart_.reset();
    shared.tryComplete(path);
  } catch (const std::exception&) {
    // After a reset the member may hold a newer start's completer, which an old failure must not
    // remove.
    if (epoch == realtimeEpoch_) realtimeThreadStart_.reset();
    shared.tryCompleteError(std::current_exception());
  }
}

// Chunks before the last carry audio; the final call commits the turn, if that is needed, and then
// hands the thread to the host. An error is shown through `error_` and also thrown to the caller.
async::Task<void> NewChatThreadFlow::sendRealtimeAudioChunk(QByteArray bytes, bool finalChunk) {
  co_await async::bind(lifetime_);
  std::exception_ptr failure;
  try {
    auto ensuring = ensureRealtimeAudioThread();
    const auto path = co_await ensuring;
    ChatThreadSessionPtr session;
    if (inputs_.chatClient) session = inputs_.chatClient->openThread(path);
    auto& models = *inputs_.modelController;
    if (!finalChunk) {
      if (session) {
        auto sent = session->sendRealtimeAudioChunk(bytes, newThreadAudioFormat(models));
        co_await sent;
      } else if (inputs_.room) {
        // The agent is asked for anew with each chunk, so if it has gone offline the send waits
        // for its return.
        auto obtaining = obtainAgent();
        const auto agent = co_await obtaining;
        auto sent = inputs_.room->messaging().sendMessage(agent, kAgentRoomMessageType,
                                                          realtimeChunkRoomMessage(path, newThreadAudioFormat(models)),
                                                          bytes);
        co_await sent;
      } else {
        failStart("Realtime audio requires a room or chat client.");
      }
      co_return;
    }
    // Under automatic turn detection the agent hears the end of speech.
    if (models.activeTurnDetection() != "automatic") {
      // Over the room, the commit and the turn start are two messages tied by this id, and the
      // commit is awaited first. A session takes both in one call.
      const auto turnId = newUuidV4();
      if (session) {
        ChatRealtimeCommit commit;
        commit.turnId = turnId;
        if (const auto& selected = models.selectedOption()) {
          commit.provider = selected->provider;
          commit.model = selected->model;
        }
        commit.voice = chatCleanText(models.activeVoice());
        commit.outputModalities = {models.outputModality()};
        auto committing = session->commitRealtimeAudio(std::move(commit));
        co_await committing;
      } else if (inputs_.room) {
        auto obtaining = obtainAgent();
        const auto agent = co_await obtaining;
        auto committed = inputs_.room->messaging().sendMessage(agent, kAgentRoomMessageType,
                                                               realtimeCommitRoomMessage(path, turnId));
        co_await committed;
        auto turnStarted = inputs_.room->messaging().sendMessage(
            agent, kAgentRoomMessageType, realtimeTurnStartRoomMessage(path, turnId, models));
        co_await turnStarted;
      } else {
        failStart("Realtime audio requires a room or chat client.");
      }
    }
    if (disposed_) co_return;
    // The path moves from the recording to the resolved thread; a later recording in this flow
    // therefore starts a thread of its own.
    realtimeThreadPath_.reset();
    resolvedThreadPath_ = path;
    clearStartState();
    unlockModels();
    rebuild();
    auto* controller = inputs_.controller;
    resolveThread(path, std::nullopt);
    if (controller && !controller->isDisposed()) controller->clear();
    co_return;
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!disposed_) {
    error_ = describeError(failure);
    rebuild();
  }
  std::rethrow_exception(failure);
}

async::Task<void> NewChatThreadFlow::startWebrtcRealtimeAudioThread() {
  co_await async::bind(lifetime_);
  auto ensuring = ensureRealtimeAudioThread(/*resolveWhenStarted=*/true);
  co_await ensuring;
  // The connection data came with the answer to the thread start. By now the thread exists and has
  // been shown to the host, so an error here does not undo it.
  if (!realtimeConnection_ || realtimeConnection_->protocol != kWebrtcRealtimeProtocol) {
    throw RoomServerException("Realtime WebRTC is not available for this model.");
  }
  // Copied because a cancel or dispose during the wait may empty the member.
  const auto connection = *realtimeConnection_;
  auto starting = webrtcSession_->start(connection);
  co_await starting;
}

async::Future<void> NewChatThreadFlow::stopWebrtcRealtimeAudioThread() { return webrtcSession_->stop(); }

}  // namespace tandrel::chat
