/*
 * Turns room messages, participant changes and document edits into ChatThreadSnapshot objects for
 * one chat thread. Event handlers re-read the state they touch and call rebuild(), which queues a
 * single build() on a microtask. Agent messages take their own path: the sender is checked, the
 * room's status store is updated, and then the capabilities, the usage or the controller takes the
 * message. checkAgent() ties the thread subscription and the capability request to the agent's
 * presence. Once end() has cleared mounted_, events and queued builds do nothing.
 */
#include "conversation/threads/chat_thread_builder.h"

#include "conversation/elements/chat_internal.h"
#include "conversation/status/agent_room_payload.h"
#include "conversation/status/agent_thread_status_room.h"
#include "conversation/threads/chat_thread_controller.h"

#include "async/event_loop.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <algorithm>

namespace tandrel::chat {

namespace {

constexpr const char* kAgentMessageType = "agent-message";

// The constructor and update() both pass names through here, so update() compares two cleaned
// names and a difference that cleaning removes does not reopen the thread.
std::optional<std::string> cleanAgentName(const std::optional<std::string>& name) { return chatCleanText(name); }

// The participant carries this agent name; without one, it has no "name".
bool hasAgentName(const Participant& participant, const std::optional<std::string>& agentName) {
  if (agentName) return participantHasName(participant, *agentName);
  const auto name = participant.getAttribute("name");
  return !name || name->is_null();
}

bool bodyPathIs(const Json& body, const std::string& path) {
  if (!body.is_object()) return false;
  const auto it = body.find("path");
  return it != body.end() && it->is_string() && it->get_ref<const std::string&>() == path;
}

template <class T>
bool sameSet(std::vector<T> a, std::vector<T> b) {
  // Works on its own copies, so sorting leaves the callers' order alone. Order and repeats do not
  // count: {a, b, a} equals {b, a}.
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  std::sort(b.begin(), b.end());
  b.erase(std::unique(b.begin(), b.end()), b.end());
  return a == b;
}

template <class T>
std::vector<T> withoutDuplicates(std::vector<T> values) {
  std::vector<T> out;
  out.reserve(values.size());
  for (auto& value : values) {
    // Keeps the first of equal values and the order of the rest: {b, a, b} becomes {b, a}.
    if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(std::move(value));
  }
  return out;
}

bool sameMillisecond(const std::optional<Timestamp>& a, const std::optional<Timestamp>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || a->millis() == b->millis();
}

// Equal in every field but the thread path and the creation time.
bool samePendingTurn(const PendingAgentMessage& a, const PendingAgentMessage& b) {
  return a.id == b.id && a.type == b.type && a.text == b.text && a.attachments == b.attachments &&
         a.senderName == b.senderName && a.isNewThread == b.isNewThread &&
         a.awaitingAcceptance == b.awaitingAcceptance && a.awaitingApplication == b.awaitingApplication &&
         a.awaitingAgentOnline == b.awaitingAgentOnline;
}

// Decides whether getThreadStatus() stores a status and rebuilds, so a new field has to be
// compared here too, or a change in it alone never reaches the snapshot. Pending turns are
// compared in order, and the four-iterator std::equal returns false for lists of different length.
bool sameStatus(const ChatThreadStatusState& a, const ChatThreadStatusState& b) {
  return a.status == b.status && a.mode == b.mode && a.totalBytes == b.totalBytes && a.linesAdded == b.linesAdded &&
         a.linesRemoved == b.linesRemoved && sameMillisecond(a.startedAt, b.startedAt) && a.turnId == b.turnId &&
         a.pendingItemId == b.pendingItemId && a.supportsAgentMessages == b.supportsAgentMessages &&
         std::equal(a.pendingAgentMessages.begin(), a.pendingAgentMessages.end(), b.pendingAgentMessages.begin(),
                    b.pendingAgentMessages.end(), samePendingTurn);
}

RemoteParticipantPtr remoteParticipantById(RoomClient& room, const std::string& id) {
  for (const auto& participant : room.messaging().remoteParticipants()) {
    if (participant->id() == id) return participant;
  }
  return nullptr;
}

}  // namespace

ChatThreadBuilder::ChatThreadBuilder(Inputs inputs, SnapshotCallback onSnapshot)
    : inputs_(std::move(inputs)),
      onSnapshot_(std::move(onSnapshot)) {
  if (!inputs_.document || !inputs_.room || !inputs_.controller) {
    throw ArgumentError("inputs", "A thread builder needs the open document, the room and the controller.");
  }
  inputs_.agentName = cleanAgentName(inputs_.agentName);
  subscribeRoom();
  subscribeDocument();
  // refreshAll() queues a microtask through rebuild(), but the direct build() clears dirty_, so
  // that microtask finds nothing to do and one snapshot results.
  refreshAll();
  build();
}

// Ends the builder if its owner did not. In that case end() still uses the room, so the room has
// to be alive here.
ChatThreadBuilder::~ChatThreadBuilder() { end(); }

void ChatThreadBuilder::subscribeRoom() {
  roomEvents_ = inputs_.room->listen([this](const RoomEventPtr& event) { onRoomEvent(event); });
  messagingListener_ = inputs_.room->messaging().addListener([this] { onMessagingChanged(); });
}

void ChatThreadBuilder::subscribeDocument() {
  documentListener_ = inputs_.document->addListener([this] { onDocumentChanged(); });
  documentChanges_ = inputs_.document->listenChanges([this](const Json& delta) { onDocumentDelta(delta); });
  messagesStale_ = true;
}

void ChatThreadBuilder::refreshAll() {
  getParticipants();
  getMessages();
  getThreadStatus();
  checkAgent();
}

void ChatThreadBuilder::update(Inputs next) {
  if (!mounted_) return;
  // Checked before inputs_ is touched, so a throw leaves the builder running on its old inputs.
  if (!next.document || !next.room || !next.controller) {
    throw ArgumentError("inputs", "A thread builder needs the open document, the room and the controller.");
  }
  next.agentName = cleanAgentName(next.agentName);
  Inputs previous = std::exchange(inputs_, std::move(next));
  const bool sameRoom = previous.room == inputs_.room;
  if (!sameRoom) {
    // Goes through the previous room because the agent that was told of the thread is there; that
    // room must therefore still be alive during update().
    closeThreadSubscription(*previous.room);
    roomEvents_.cancel();
    messagingListener_.cancel();
    subscribeRoom();
  }
  if (previous.document != inputs_.document) {
    documentListener_.cancel();
    documentChanges_.cancel();
    subscribeDocument();
  }
  // A changed document alone keeps the subscription, the capabilities and the usage, since those
  // depend on room, path and agent.
  if (sameRoom && previous.path == inputs_.path && previous.agentName == inputs_.agentName) {
    refreshAll();
  } else {
    // With another room the subscription was already closed above, so only the same-room case
    // closes here. subscribedPath_ still holds the old path, which is the one the agent is told to
    // close.
    if (sameRoom) closeThreadSubscription(*inputs_.room);
    clearCapabilities();
    usage_.reset();
    refreshAll();
  }
  build();
}

void ChatThreadBuilder::end() {
  if (!mounted_) return;
  closeThreadSubscription(*inputs_.room);
  mounted_ = false;
  roomEvents_.cancel();
  messagingListener_.cancel();
  documentListener_.cancel();
  documentChanges_.cancel();
  // The timers are the builder's: none fires after it ended.
  typing_.clear();
  // Stops a capability request still being awaited and makes a queued microtask return before it
  // touches the builder.
  lifetime_.end();
}

std::vector<std::string> ChatThreadBuilder::typingSenders() const {
  std::vector<std::string> out;
  for (const auto& entry : typing_) out.push_back(entry.first);
  return out;
}

// ---- Reading the inputs

void ChatThreadBuilder::getMessages() { rebuild(); }

const ThreadMessageElements& ChatThreadBuilder::currentMessages() {
  VornElementPtr list;
  for (const auto& child : inputs_.document->root()->children()) {
    const auto* element = child->asElement();
    if (element && element->tagName() == "messages") {
      list = std::static_pointer_cast<VornElement>(child);
      break;
    }
  }
  const std::size_t count = list ? list->children().size() : 0;
  // Element identity and child count back up the stale flag: a list that was replaced or changed
  // length is read again even if no delta marked it.
  if (!messagesStale_ && list == messagesElement_ && count == messagesChildCount_) return messages_;
  // Fills a new vector instead of the old one, because earlier snapshots share the old one and
  // must not change. Children that are not elements are skipped, so the result can be shorter than
  // count.
  auto elements = std::make_shared<std::vector<VornElementPtr>>();
  if (list) {
    elements->reserve(count);
    for (const auto& node : list->children()) {
      if (node->asElement()) elements->push_back(std::static_pointer_cast<VornElement>(node));
    }
  }
  messages_ = std::move(elements);
  messagesElement_ = std::move(list);
  messagesChildCount_ = count;
  messagesStale_ = false;
  return messages_;
}

void ChatThreadBuilder::onDocumentDelta(const Json& delta) {
  // Only child changes of the root or of the "messages" element change the
  // list; attribute and text edits, and changes inside a message, keep it.
  const auto elements = delta.find("elements");
  if (elements == delta.end() || !elements->is_array() || elements->empty()) return;
  const auto root = delta.find("root");
  if (root != delta.end() && root->is_boolean() && root->get<bool>()) {
    messagesStale_ = true;
    return;
  }
  const auto target = delta.find("target");
  const auto listId = messagesElement_ ? messagesElement_->id() : std::nullopt;
  // If the list's id is unknown or the delta names no target, the change cannot be ruled out, so
  // it counts as touching the list.
  if (!listId || target == delta.end() || !target->is_string() || target->get_ref<const std::string&>() == *listId) {
    messagesStale_ = true;
  }
}

void ChatThreadBuilder::getParticipants() {
  auto& document = *inputs_.document;
  auto online = withoutDuplicates(inputs_.controller->getOnlineParticipants(document));
  // A mere reordering is no change, so the stored order stays as it was first read.
  if (!sameSet(online, onlineParticipants_)) {
    onlineParticipants_ = std::move(online);
    rebuild();
  }
  auto offline = withoutDuplicates(inputs_.controller->getOfflineParticipants(document));
  if (!sameSet(offline, offlineParticipants_)) {
    offlineParticipants_ = std::move(offline);
    rebuild();
  }
}

void ChatThreadBuilder::getThreadStatus() {
  ChatThreadStatusState next = resolveChatThreadStatus(inputs_.agentName, inputs_.path, *inputs_.room);
  if (sameStatus(next, status_)) return;
  status_ = std::move(next);
  rebuild();
}

RemoteParticipantPtr ChatThreadBuilder::findAgent() const {
  for (const auto& participant : inputs_.room->messaging().remoteParticipants()) {
    if (hasAgentName(*participant, inputs_.agentName)) return participant;
  }
  return nullptr;
}

bool ChatThreadBuilder::isThreadAgent(const std::string& participantId) const {
  const auto sender = remoteParticipantById(*inputs_.room, participantId);
  // A sender that is no longer in the room's list is refused too. Without an agent name, each
  // participant with role "agent" is accepted, named or not.
  if (!sender || sender->role() != "agent") return false;
  return !inputs_.agentName || participantHasName(*sender, *inputs_.agentName);
}

// Runs again and again as participants change, so its steps must bear repetition:
// openThreadSubscription() and requestCapabilities() return early for an agent and path already
// handled. If agent p1 is replaced by p2 between two checks, agentOnline_ stays true, yet the new
// id still closes p1's subscription and opens one for p2.
void ChatThreadBuilder::checkAgent() {
  const auto agent = findAgent();
  const bool online = agent != nullptr;
  if (online != agentOnline_) {
    agentOnline_ = online;
    // Forgets the answered key as well, so the same agent is asked again when it comes back.
    if (!online) clearCapabilities();
    rebuild();
  }
  if (!agent) {
    closeThreadSubscription(*inputs_.room);
    return;
  }
  openThreadSubscription(agent);
  requestCapabilities(agent);
}

// ---- The thread subscription

void ChatThreadBuilder::openThreadSubscription(const RemoteParticipantPtr& agent) {
  if (subscribedPath_ == inputs_.path && subscribedParticipantId_ == agent->id()) return;
  closeThreadSubscription(*inputs_.room);
  subscribedPath_ = inputs_.path;
  subscribedParticipantId_ = agent->id();
  if (supportsAgentMessages(*agent)) {
    const auto open = OpenThread::create({.threadId = inputs_.path});
    sendThreadSubscriptionMessageNowait(agent, *open, *inputs_.room);
  } else {
    const auto sent = inputs_.room->messaging().sendMessage(agent, "opened", Json{{"path", inputs_.path}});
    sent.ignore();
  }
}

void ChatThreadBuilder::closeThreadSubscription(RoomClient& room) {
  // Both records are emptied before anything is sent, so a second call finds nothing and sends no
  // second close. An agent that has left, or that does not speak agent messages, is sent nothing.
  const auto path = std::exchange(subscribedPath_, std::nullopt);
  const auto participantId = std::exchange(subscribedParticipantId_, std::nullopt);
  if (!path || !participantId) return;
  const auto participant = remoteParticipantById(room, *participantId);
  if (!participant || !supportsAgentMessages(*participant)) return;
  const auto close = CloseThread::create(*path);
  sendThreadSubscriptionMessageNowait(participant, *close, room);
}

void ChatThreadBuilder::sendThreadSubscriptionMessageNowait(const ParticipantPtr& participant,
                                                            const AgentMessage& message, RoomClient& room) {
  const auto sent = room.messaging().sendMessage(participant, kAgentMessageType, message.toJson());
  sent.ignore();
}

// ---- Capabilities

void ChatThreadBuilder::requestCapabilities(const RemoteParticipantPtr& agent) {
  if (!supportsAgentMessages(*agent) && !supportsMcp(*agent)) return;
  std::string key = agent->id() + ":" + inputs_.path;
  // The key joins agent and path, for example "p1:notes". A match means the request is in flight
  // or answered, so repeated agent checks do not send it again.
  if (key == requestedKey_ || key == answeredKey_) return;
  requestedKey_ = key;
  const auto request = CapabilitiesRequest::create(inputs_.path);
  requestedParticipantId_ = agent->id();
  requestMessageId_ = request->messageId();
  auto sent = inputs_.room->messaging().sendMessage(agent, kAgentMessageType, request->toJson());
  sent.ignore();
  async::detach(awaitCapabilityRequest(std::move(sent), std::move(key)));
}

async::Task<void> ChatThreadBuilder::awaitCapabilityRequest(async::Future<void> send, std::string key) {
  // Ties the coroutine to the builder, so it does not resume into a destroyed object. The key is a
  // copy because a newer request may have replaced requestedKey_ by the time the send fails, and a
  // late failure must not clear that one.
  co_await async::bind(lifetime_);
  try {
    co_await send;
  } catch (const std::exception&) {
    // Not shown: the next agent check asks again.
    if (requestedKey_ == key) requestedKey_.reset();
  }
}

void ChatThreadBuilder::clearCapabilities() {
  capabilities_.clear();
  requestedKey_.reset();
  answeredKey_.reset();
  requestedParticipantId_.clear();
  requestMessageId_.clear();
}

// The result says whether the message is a capabilities answer, not whether it was used: stale or
// foreign answers also return true, which keeps them from the controller.
bool ChatThreadBuilder::handleCapabilitiesMessage(const RoomMessage& received, const AgentMessage& message) {
  const auto* response = message.as<CapabilitiesResponse>();
  if (!response) return false;
  if (response->threadId() != inputs_.path) return true;
  if (!remoteParticipantById(*inputs_.room, received.fromParticipantId)) return true;
  // Only the answer to the request in flight, from the participant asked:
  // the answer decides whether MCP servers go to agents with a turn.
  if (!requestedKey_ || received.fromParticipantId != requestedParticipantId_ ||
      response->sourceMessageId() != requestMessageId_) {
    return true;
  }
  capabilities_.clear();
  for (auto& toolkit : response->toolkits()) {
    auto name = toolkit.name;
    capabilities_.insert_or_assign(std::move(name), std::move(toolkit));
  }
  // Moving the key from requested to answered means a repeat of the same answer is ignored and no
  // further request goes out for it until clearCapabilities().
  requestedKey_.reset();
  answeredKey_ = received.fromParticipantId + ":" + response->threadId();
  rebuild();
  return true;
}

bool ChatThreadBuilder::handleUsageMessage(const AgentMessage& message) {
  if (!message.is<AgentUsageUpdated>()) return false;
  auto next = AgentUsageSnapshot::fromPayload(message.toJson());
  // A payload that gives no snapshot is not consumed here and goes on to the controller, while an
  // update for another thread is consumed without effect.
  if (!next) return false;
  if (next->threadId != inputs_.path) return true;
  if (shouldReplaceAgentUsageSnapshot(usage_, *next)) {
    usage_ = std::move(next);
    rebuild();
  }
  return true;
}

// ---- Events

void ChatThreadBuilder::onRoomEvent(const RoomEventPtr& event) {
  if (!mounted_) return;
  const auto* messageEvent = eventAs<RoomMessageEvent>(event);
  if (!messageEvent) return;
  const RoomMessage& received = messageEvent->message();
  if (received.type == kAgentMessageType) {
    // Returns early because onAgentMessage() reads the status itself, after the message has been
    // folded into the room's store.
    onAgentMessage(received);
    return;
  }
  getThreadStatus();
  if (received.type.starts_with("participant")) {
    getParticipants();
    checkAgent();
  } else if (received.type == "typing" && bodyPathIs(received.message, inputs_.path)) {
    onTyping(received.fromParticipantId);
  } else if (received.type == "listening" && bodyPathIs(received.message, inputs_.path)) {
    onListening(received);
  }
}

void ChatThreadBuilder::onAgentMessage(const RoomMessage& received) {
  // Comes before decoding and tracking, so a message from anyone else changes neither the room's
  // status store nor the controller.
  if (!isThreadAgent(received.fromParticipantId)) return;
  const auto message = agentMessageFromRoomPayload(received.message);
  if (!message) return;
  const bool changed = trackAgentThreadStatusMessage(*message, *inputs_.room);
  if (handleCapabilitiesMessage(received, *message) || handleUsageMessage(*message)) {
    if (changed) getThreadStatus();
    return;
  }
  inputs_.controller->handleAgentMessage(*message);
  getThreadStatus();
}

void ChatThreadBuilder::onTyping(const std::string& sender) {
  // Assigning to the same key replaces the sender's timer, so the timeout counts from the latest
  // message: typing at 0 ms and 600 ms ends at 1600 ms, not 1000 ms.
  typing_[sender] = async::Timer::singleShot(kTypingTimeout, [this, sender] {
    typing_.erase(sender);
    rebuild();
  });
  rebuild();
}

void ChatThreadBuilder::onListening(const RoomMessage& received) {
  const auto it = received.message.find("listening");
  // A missing or non-boolean flag counts as not listening.
  const bool listening = it != received.message.end() && it->is_boolean() && it->get<bool>();
  const auto at = std::find(listening_.begin(), listening_.end(), received.fromParticipantId);
  if (listening && at == listening_.end()) listening_.push_back(received.fromParticipantId);
  if (!listening && at != listening_.end()) listening_.erase(at);
  // With p1 and p2 listening, a false from p1 leaves [p2] and the controller stays true; only a
  // false from p2 then turns it off.
  inputs_.controller->setListening(!listening_.empty());
  rebuild();
}

void ChatThreadBuilder::onDocumentChanged() {
  if (!mounted_) return;
  getParticipants();
  // The delta listener only sets messagesStale_, and the list is read later, in the queued build,
  // so it does not matter which of the two document listeners runs first.
  getMessages();
  getThreadStatus();
}

void ChatThreadBuilder::onMessagingChanged() {
  if (!mounted_) return;
  getParticipants();
  getThreadStatus();
  checkAgent();
}

// ---- Building

void ChatThreadBuilder::rebuild() {
  if (!mounted_) return;
  dirty_ = true;
  if (buildScheduled_) return;
  buildScheduled_ = true;
  async::scheduleMicrotask([this, alive = lifetime_.weak()] {
    if (alive.expired()) return;
    // Reset before build(), so a rebuild() made from the snapshot callback can queue the next
    // build instead of being lost.
    buildScheduled_ = false;
    if (dirty_) build();
  });
}

void ChatThreadBuilder::build() {
  if (!mounted_) return;
  dirty_ = false;
  auto next = std::make_shared<ChatThreadSnapshot>();
  next->agentOnline = agentOnline_;
  next->messages = currentMessages();
  next->onlineParticipants = onlineParticipants_;
  next->offlineParticipants = offlineParticipants_;
  next->listeningParticipants = listening_;
  next->statusText = status_.status;
  next->statusStartedAt = status_.startedAt;
  next->statusMode = status_.mode;
  next->totalBytes = status_.totalBytes;
  next->linesAdded = status_.linesAdded;
  next->linesRemoved = status_.linesRemoved;
  next->supportsAgentMessages = status_.supportsAgentMessages;
  next->supportsMcp = capabilities_.contains(std::string(ChatThreadController::kMcpToolkit));
  // Until an answer lists the MCP toolkit, a participant that matches the agent name and itself
  // supports MCP is enough.
  if (!next->supportsMcp) {
    for (const auto& participant : inputs_.room->messaging().remoteParticipants()) {
      if (hasAgentName(*participant, inputs_.agentName) && supportsMcp(*participant)) {
        next->supportsMcp = true;
        break;
      }
    }
  }
  next->turnId = status_.turnId;
  next->pendingAgentMessages = status_.pendingAgentMessages;
  next->pendingItemId = status_.pendingItemId;
  next->usage = usage_;
  // Stored before the callback runs, so snapshot() already returns the new one there.
  snapshot_ = std::move(next);
  if (onSnapshot_) onSnapshot_(snapshot_);
}

}  // namespace tandrel::chat
