/*
 * Keeps the history and load state of one agent thread and sends its messages through the chat
 * client. Events enter through addAgentMessage, which updates the pending inputs and load state,
 * lets appendRenderable decide what joins messages_, then notifies listeners. index_ maps a
 * message id, or type and item id for deltas, to a position in messages_, so the two must change
 * together. sendText feeds its own message through the same path before sending it, and the
 * agent's later answers are matched to it by source_message_id.
 */
#include "tandrel_agents/chat/chat_thread_session.h"

#include "async/clock.h"
#include "async/waiting.h"
#include "core/errors.h"
#include "core/uuid.h"
#include "tandrel_agents/chat/chat_client.h"
#include "tandrel_agents/chat/chat_delta_fold.h"
#include "tandrel_agents/chat/chat_input_content.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tandrel {

namespace {

// The kinds whose source_message_id names the input they answer.
constexpr std::array<std::string_view, 11> kSourcedTypes = {
    ThreadStarted::kType,       ThreadStartRejected::kType,   ThreadCleared::kType,
    TurnStartAccepted::kType,   TurnSteerAccepted::kType,     TurnStartRejected::kType,
    TurnInterruptAccepted::kType, TurnStarted::kType,         TurnSteered::kType,
    TurnInterrupted::kType,     TurnSteerRejected::kType,
};

bool isOneOf(std::string_view type, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Gives an empty string for other kinds and for a missing or non-string field. Callers can use it
// as it is, because inputs with an empty id are never recorded.
std::string sourceIdOf(const AgentMessage& message) {
  if (std::find(kSourcedTypes.begin(), kSourcedTypes.end(), message.type()) == kSourcedTypes.end()) return {};
  const Json* source = message.field("source_message_id");
  if (!source || !source->is_string()) return {};
  return chatTrimmed(source->get_ref<const std::string&>());
}

bool isInput(const AgentMessage& message) {
  return message.is<StartThread>() || message.is<TurnStart>() || message.is<TurnSteer>();
}

AgentInputContentList inputContentOf(const AgentMessage& message) {
  if (const auto* start = message.as<StartThread>()) return start->content().value_or(AgentInputContentList{});
  if (const auto* turn = message.as<TurnStart>()) return turn->content();
  if (const auto* steer = message.as<TurnSteer>()) return steer->content();
  if (const auto* accepted = message.as<TurnStartAccepted>()) return accepted->content();
  return {};
}

// The view looks into the temporary string from agentInputText, which lives until the end of the
// full expression. Storing the view in a variable would leave it dangling.
bool hasText(const AgentMessage& message) { return !chatTrimmedView(agentInputText(inputContentOf(message))).empty(); }

// An empty list is sent as an absent field.
std::optional<std::vector<std::string>> nonEmpty(const std::vector<std::string>& list) {
  if (list.empty()) return std::nullopt;
  return list;
}

// Must build the same keys as appendMessage and appendOrMergeDelta. Otherwise indexFrom would add
// a second entry and leave the old one pointing at a stale position.
std::string indexKeyOf(const AgentMessage& message) {
  if (auto item = chatDeltaItemId(message)) return message.type() + ":" + *item;
  return chatTrimmed(message.messageId());
}

}  // namespace

const char* toString(ChatThreadSessionLoadPhase phase) {
  switch (phase) {
    case ChatThreadSessionLoadPhase::idle:
      return "idle";
    case ChatThreadSessionLoadPhase::loading:
      return "loading";
    case ChatThreadSessionLoadPhase::loaded:
      return "loaded";
    case ChatThreadSessionLoadPhase::failed:
      return "failed";
  }
  return "idle";
}

// Turns an exception from the message factory into a failed task, so callers meet every failure
// when they await. This is a plain function, not a coroutine: build runs before it returns, which
// is why callers may pass lambdas that capture their parameters by reference.
template <class Build>
async::Task<void> ChatThreadSession::sendBuilt(Build build, std::optional<QByteArray> attachment) {
  AgentMessagePtr message;
  try {
    message = build();
  } catch (...) {
    return async::Future<void>::failed(std::current_exception());
  }
  return send(std::move(message), std::move(attachment));
}

ChatThreadSession::ChatThreadSession(Key, BaseChatClient& client, std::string threadPath)
    : client_(&client), threadPath_(std::move(threadPath)) {}

ChatThreadSession::~ChatThreadSession() = default;

// ---------------------------------------------------------------------------
// Opening and closing

async::Task<void> ChatThreadSession::open(bool load, std::optional<std::string> sinceTurn) {
  co_await async::bind(lifetime_);
  // Opening an open thread again does something only when a load is asked for.
  if (open_ && !load) co_return;
  if (open_) {
    // A reopen: without a since-turn the agent replays everything again.
    if (!sinceTurn) clearReplay();
  }
  open_ = true;
  auto openMessage = OpenThread::create(
      {threadPath_, std::nullopt, load, load ? sinceTurn : std::nullopt});
  if (load) {
    // Starts from a fresh state, so the error and completion time of an earlier load don't carry
    // over. It is set before the message goes out, so the loading phase is in place when the
    // answer comes.
    auto state = stateWithLastMessage();
    state.phase = ChatThreadSessionLoadPhase::loading;
    state.requestedAt = async::now();
    state.requestMessageId = openMessage->messageId();
    state.sinceTurn = sinceTurn;
    loadState_ = std::move(state);
  }
  notifyListeners();
  co_await sendOpen(std::move(openMessage));
}

async::Task<void> ChatThreadSession::sendOpen(AgentMessagePtr openMessage) {
  co_await async::bind(lifetime_);
  std::exception_ptr failure;
  try {
    co_await send(openMessage);
    co_await requestModels();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // The failure ends up in the load state and isn't rethrown, so open completes normally and open_
  // stays true. The request's time, id and since-turn are carried over to show which load failed.
  auto state = stateWithLastMessage();
  state.phase = ChatThreadSessionLoadPhase::failed;
  state.requestedAt = loadState_.requestedAt;
  state.requestMessageId = loadState_.requestMessageId;
  state.sinceTurn = loadState_.sinceTurn;
  state.completedAt = async::now();
  state.error = describeError(failure);
  setLoadState(std::move(state));
}

async::Task<void> ChatThreadSession::requestModels() {
  return sendBuilt([] { return ModelsRequest::create(); });
}

async::Task<void> ChatThreadSession::close() {
  co_await async::bind(lifetime_);
  if (!open_) co_return;
  // Cleared before the first wait on the agent, so a second close returns at once. The history and
  // its index stay as they are.
  open_ = false;
  ChatThreadSessionLoadState idle;
  idle.lastMessageType = lastMessageType_;
  idle.lastMessageTime = lastMessageTime_;
  setLoadState(std::move(idle));
  auto closeMessage = CloseThread::create(threadPath_);
  // Closing is local first; the agent may be gone already.
  auto sending = send(std::move(closeMessage));
  auto sent = async::settled(sending);
  (void)co_await sent;
}

// These go together. Positions left in index_ would point into an emptied list, ids left in
// seenDeltaIds_ would make replayed deltas vanish, and ids left in localInputIds_ would hide this
// client's own inputs when they come back as accepted turns.
void ChatThreadSession::clearReplay() {
  messages_.clear();
  index_.clear();
  localInputIds_.clear();
  waitingInputIds_.clear();
  seenDeltaIds_.clear();
  pendingInputs_.clear();
  lastTurnId_.reset();
  lastMessageType_.reset();
  lastMessageTime_.reset();
}

void ChatThreadSession::setLoadState(ChatThreadSessionLoadState state) {
  loadState_ = std::move(state);
  notifyListeners();
}

ChatThreadSessionLoadState ChatThreadSession::stateWithLastMessage() const {
  ChatThreadSessionLoadState state;
  state.lastMessageType = lastMessageType_;
  state.lastMessageTime = lastMessageTime_;
  return state;
}

// ---------------------------------------------------------------------------
// Receiving

void ChatThreadSession::addAgentMessage(const AgentMessageEventPtr& event) {
  const AgentMessage& message = *event->message();
  const std::string& type = message.type();
  // Recorded for every event, including those that appendRenderable leaves out of the history.
  lastMessageType_ = type;
  lastMessageTime_ = event->createdAt();
  const std::string sourceId = sourceIdOf(message);

  if (isInput(message)) {
    auto id = chatTrimmed(message.messageId());
    if (!id.empty()) {
      recordPendingInput(id, event->message(), event->createdAt());
      // Remembered beyond the end of the turn, unlike the pending and waiting sets, so that a late
      // acceptance is still recognised as this client's own.
      localInputIds_.insert(id);
    }
  } else if (isOneOf(type, {TurnStarted::kType, TurnSteered::kType, ThreadStartRejected::kType,
                            TurnStartRejected::kType, TurnSteerRejected::kType})) {
    // TurnStartAccepted is not among these kinds: an accepted input stays pending until its turn
    // starts or is rejected.
    removePendingInput(sourceId);
    waitingInputIds_.erase(sourceId);
  } else if (isOneOf(type, {TurnEnded::kType, ThreadCleared::kType})) {
    // The end of a turn drops every pending input, not just the one that began it.
    pendingInputs_.clear();
    waitingInputIds_.clear();
    if (const auto* ended = message.as<TurnEnded>()) {
      auto turn = chatTrimmed(ended->turnId());
      if (!turn.empty()) lastTurnId_ = std::move(turn);
    }
  } else if (type == ThreadLoaded::kType) {
    // A copy of the current state, so the request's time, id and since-turn survive into the
    // loaded phase.
    auto state = loadState_;
    state.phase = ChatThreadSessionLoadPhase::loaded;
    state.completedAt = event->createdAt();
    state.error.reset();
    state.lastMessageType = type;
    state.lastMessageTime = event->createdAt();
    loadState_ = std::move(state);
  }

  appendRenderable(event);
  notifyListeners();
}

// Chooses what becomes history: inputs with text, turn ends, turns accepted from elsewhere, deltas
// with an item id, thread messages and connection statuses. Other kinds only affect the
// bookkeeping in addAgentMessage.
void ChatThreadSession::appendRenderable(const AgentMessageEventPtr& event) {
  const AgentMessage& message = *event->message();
  if (isInput(message)) {
    // An input of files alone isn't shown, though addAgentMessage has already recorded it as
    // pending.
    if (!hasText(message)) return;
    appendMessage(event);
    auto id = chatTrimmed(message.messageId());
    if (!id.empty()) waitingInputIds_.insert(std::move(id));
    return;
  }
  if (message.is<TurnEnded>()) {
    appendMessage(event);
    return;
  }
  if (message.is<TurnStartAccepted>()) {
    const std::string sourceId = sourceIdOf(message);
    if (!sourceId.empty() && localInputIds_.contains(sourceId)) {
      // This client's own input, already on screen.
      waitingInputIds_.erase(sourceId);
      return;
    }
    // An input from elsewhere that the agent has accepted goes ahead of local inputs still
    // waiting, so the history follows the order of acceptance.
    if (hasText(message)) appendMessage(event, true);
    return;
  }
  if (auto item = chatDeltaItemId(message)) {
    appendOrMergeDelta(event, *item);
    return;
  }
  if (message.is<AgentThreadMessage>() || message.is<AgentConnectionStatus>()) appendMessage(event);
}

void ChatThreadSession::appendMessage(const AgentMessageEventPtr& event, bool beforePendingLocalInputs) {
  auto key = chatTrimmed(event->message()->messageId());
  // The first message with an id wins. Repeats, as in a replay, and messages without an id are
  // dropped.
  if (key.empty() || index_.contains(key)) return;
  if (beforePendingLocalInputs) {
    auto waiting = std::find_if(messages_.begin(), messages_.end(), [&](const AgentMessageEventPtr& e) {
      return waitingInputIds_.contains(chatTrimmed(e->message()->messageId()));
    });
    if (waiting != messages_.end()) {
      // The position is taken before the insert, which invalidates the iterator. With A at 0 and a
      // waiting B at 1, inserting X gives A, X, B, and indexFrom(1) then sets X to 1 and B to 2.
      const auto at = std::size_t(waiting - messages_.begin());
      messages_.insert(waiting, event);
      indexFrom(at);
      return;
    }
  }
  // The size before push_back is the position the event is about to get.
  index_.emplace(std::move(key), messages_.size());
  messages_.push_back(event);
}

void ChatThreadSession::appendOrMergeDelta(const AgentMessageEventPtr& event, const std::string& itemId) {
  const AgentMessagePtr& message = event->message();
  auto id = chatTrimmed(message->messageId());
  // A delta delivered twice would add its text twice, so a known message id is skipped. Deltas
  // without an id can't be checked and are always taken.
  if (!id.empty() && !seenDeltaIds_.insert(std::move(id)).second) return;
  auto key = message->type() + ":" + itemId;
  auto found = index_.find(key);
  // The first delta's event becomes the entry for the whole item, and later ones fold into it.
  if (found == index_.end()) {
    index_.emplace(std::move(key), messages_.size());
    messages_.push_back(event);
    return;
  }
  // Folding changes the message inside the existing event. Its position, type and item id stay the
  // same, so index_ needs no update.
  foldDeltaInto(*messages_[found->second], message);
}

// Needed after an insert, which shifts every later event by one. Entries before start keep their
// positions.
void ChatThreadSession::indexFrom(std::size_t start) {
  for (std::size_t i = start; i < messages_.size(); ++i) {
    auto key = indexKeyOf(*messages_[i]->message());
    if (!key.empty()) index_[std::move(key)] = i;
  }
}

// ---------------------------------------------------------------------------
// Pending inputs

void ChatThreadSession::recordPendingInput(const std::string& id, const AgentMessagePtr& message,
                                           Timestamp createdAt) {
  PendingAgentInput input{id, message->type(), threadPath_, message, createdAt};
  // An input recorded again under the same id replaces the earlier entry in place and keeps its
  // rank in the list.
  auto it = std::find_if(pendingInputs_.begin(), pendingInputs_.end(),
                         [&](const PendingAgentInput& p) { return p.messageId == id; });
  if (it != pendingInputs_.end()) {
    *it = std::move(input);
  } else {
    pendingInputs_.push_back(std::move(input));
  }
}

void ChatThreadSession::removePendingInput(const std::string& id) {
  std::erase_if(pendingInputs_, [&](const PendingAgentInput& p) { return p.messageId == id; });
}

// ---------------------------------------------------------------------------
// Sending

async::Task<void> ChatThreadSession::send(AgentMessagePtr message, std::optional<QByteArray> attachment) {
  // Returned as a failed task rather than thrown, so the caller sees it on await like any other
  // send failure.
  if (!client_) return async::Future<void>::failed(StateError("the chat client of this thread is gone"));
  return client_->sendAgentMessage(std::move(message), std::move(attachment));
}

async::Task<std::string> ChatThreadSession::sendText(ChatTextInput input) {
  co_await async::bind(lifetime_);
  std::string id = chatTrimmed(input.messageId.value_or(std::string()));
  // One id serves as message id, pending key and return value, so the caller can match the agent's
  // answers to this input.
  if (id.empty()) id = newUuidV4();
  const AgentMessageOptions options{id, chatCleanText(input.senderName)};
  auto content = agentInputContent(input.attachments, input.text);
  AgentMessagePtr message;
  if (input.steer) {
    auto turnId = chatTrimmed(input.turnId.value_or(std::string()));
    message = TurnSteer::create(threadPath_, turnId.empty() ? id : turnId, content, options);
  } else {
    TurnStart::Fields fields;
    fields.threadId = threadPath_;
    fields.content = std::move(content);
    fields.backend = chatCleanText(input.backend);
    fields.provider = chatCleanText(input.provider);
    fields.model = chatCleanText(input.model);
    fields.outputModalities = nonEmpty(input.outputModalities);
    if (!input.clientToolkits.empty()) fields.clientToolkits = std::move(input.clientToolkits);
    message = TurnStart::create(fields, options);
  }
  // Added before the send, so the input is on screen and its id is known by the time an answer can
  // arrive.
  addAgentMessage(AgentMessageEvent::create(message));  // records the pending input
  std::exception_ptr failure;
  try {
    co_await send(message);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Only the pending entry is withdrawn; the message stays in the history. Listeners hear of it
    // before the caller gets the exception.
    removePendingInput(id);
    notifyListeners();
    std::rethrow_exception(failure);
  }
  co_return id;
}

async::Task<void> ChatThreadSession::sendRealtimeAudioChunk(QByteArray bytes, Json format) {
  // The audio travels as the attachment, so the client in use must support attachments;
  // WebSocketChatClient fails such a send with UnsupportedError.
  return sendBuilt([&] { return AgentRealtimeAudioChunk::create(threadPath_, AgentAudioFormat::fromJson(format)); },
                   std::move(bytes));
}

async::Task<std::string> ChatThreadSession::commitRealtimeAudio(ChatRealtimeCommit commit) {
  co_await async::bind(lifetime_);
  const std::string commitId = newUuidV4();
  AgentRealtimeAudioCommit::Fields commitFields;
  commitFields.threadId = threadPath_;
  commitFields.turnId = commit.turnId;
  AgentMessageOptions commitOptions;
  commitOptions.messageId = commitId;
  AgentMessagePtr commitMessage = AgentRealtimeAudioCommit::create(commitFields, commitOptions);
  // Awaited before the turn is built, so a failed commit means no TurnStart is sent.
  co_await send(std::move(commitMessage));
  TurnStart::Fields fields;
  fields.threadId = threadPath_;
  fields.turnId = commit.turnId;
  fields.backend = chatCleanText(commit.backend);
  fields.provider = chatCleanText(commit.provider);
  fields.model = chatCleanText(commit.model);
  fields.voice = chatCleanText(commit.voice);
  fields.outputModalities = nonEmpty(commit.outputModalities);
  // Sent without going through addAgentMessage, so unlike sendText it leaves no pending input and
  // no history entry. The id returned below is the commit's, not this message's.
  AgentMessagePtr turnStart = TurnStart::create(fields);
  co_await send(std::move(turnStart));
  co_return commitId;
}

async::Task<void> ChatThreadSession::interruptTurn(std::string turnId) {
  return sendBuilt([&] { return TurnInterrupt::create(threadPath_, std::move(turnId)); });
}

async::Task<void> ChatThreadSession::respondToClientToolCall(std::string requestId, const Content& response,
                                                             std::string turnId) {
  // Capturing by reference works because sendBuilt calls the lambda before this function returns
  // and its parameters end.
  return sendBuilt([&] {
    return AgentClientToolCallResponse::create(threadPath_, std::move(turnId), std::move(requestId), response);
  });
}

async::Task<void> ChatThreadSession::changeModel(std::optional<std::string> backend, std::optional<std::string> model,
                                                 std::optional<std::string> provider,
                                                 std::optional<std::string> voice) {
  return sendBuilt([&] {
    // A blank backend or voice is sent as absent, while provider and model go out as given.
    return ChangeModel::create(
        {threadPath_, chatCleanText(backend), std::move(provider), std::move(model), chatCleanText(voice)});
  });
}

}  // namespace tandrel
