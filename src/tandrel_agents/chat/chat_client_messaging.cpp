/*
 * Connects the chat client to an agent that is a room participant. Room events and messaging
 * changes both lead to onMessagingChanged, which compares the agent found now with the last known
 * id, publishes status changes and releases waiting calls. Incoming room messages are unwrapped,
 * checked by sender and thread binding, and passed to handleAgentMessage. Outgoing ones first run
 * start and then look up the recipient, so the room's participant list is in before the agent is
 * chosen.
 */
#include "tandrel_agents/chat/chat_client_messaging.h"

#include "async/uncaught.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/uuid.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <QString>

#include <array>
#include <string_view>

namespace tandrel {

namespace {

constexpr const char* kNoParticipant = "Agent messaging participant is not available.";
constexpr const char* kStoppedWaiting = "Chat client stopped while waiting for an agent participant.";

const Logger& log() {
  static const Logger logger("tandrel.chat.messaging");
  return logger;
}

// The notices an agent's thread list may send without a sender.
bool isThreadListPayload(const Json& body) {
  // Matched in full, so any other type from a blank sender is refused.
  static constexpr std::array<std::string_view, 4> kTypes = {
      "tandrel.agent.thread.listed", "tandrel.agent.thread.created", "tandrel.agent.thread.updated",
      "tandrel.agent.thread.deleted"};
  auto type = body.find("type");
  if (type == body.end() || !type->is_string()) return false;
  const auto& text = type->get_ref<const std::string&>();
  for (auto known : kTypes) {
    if (text == known) return true;
  }
  return false;
}

// The thread a received message speaks for: a thread message's thread, or the
// new thread of a thread start's answer; empty for the others.
std::string threadOf(const AgentMessage& message) {
  // A start's answer is tested first, so the new thread is already bound to the answering
  // participant when its next message comes.
  if (const auto* started = message.as<ThreadStarted>()) return chatTrimmed(started->threadId());
  if (const auto* threadMessage = message.as<AgentThreadMessage>()) return chatTrimmed(threadMessage->threadId());
  return {};
}

std::string lowerTrimmed(std::string_view text) {
  // Goes through QString so that lowering the case works on Unicode text; " Reconnected " becomes
  // "reconnected".
  return QString::fromUtf8(chatTrimmedView(text)).toLower().toStdString();
}

}  // namespace

MessagingChatClient::MessagingChatClient(std::optional<std::string> agentName, RoomClient& room)
    : room_(room), agentName_(chatCleanText(agentName)) {
  // Listening begins before start, so an agent that appears early is already noticed.
  attachListeners();
}

MessagingChatClient::~MessagingChatClient() {
  // Both callbacks capture this, so they must be gone before the members they use.
  roomSubscription_.cancel();
  messagingSubscription_.cancel();
}

void MessagingChatClient::attachListeners() {
  // The checks make repeated calls harmless: the constructor attaches, and start attaches again
  // only what stop has cancelled.
  if (!roomSubscription_.isActive()) {
    roomSubscription_ = room_.listen([this](const RoomEventPtr& event) { onRoomEvent(event); });
  }
  if (!messagingSubscription_.isActive()) {
    messagingSubscription_ = room_.messaging().addListener([this] { onMessagingChanged(); });
  }
}

std::optional<std::string> MessagingChatClient::defaultSenderName() const {
  const auto& local = room_.localParticipant();
  if (!local) return std::nullopt;
  auto name = local->getAttribute("name");
  if (!name || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

// ---------------------------------------------------------------------------
// The agent participant

RemoteParticipantPtr MessagingChatClient::agentParticipant() const {
  for (const auto& participant : room_.messaging().remoteParticipants()) {
    if (agentName_) {
      auto name = participant->getAttribute("name");
      // The comparison is exact, letter case included; a missing or non-string name never matches.
      if (name && name->is_string() && name->get_ref<const std::string&>() == *agentName_) return participant;
    } else {
      auto supports = participant->getAttribute("supports_agent_messages");
      if (supports && supports->is_boolean() && supports->get<bool>()) return participant;
    }
  }
  return nullptr;
}

std::optional<std::string> MessagingChatClient::threadAgentId(const std::string& threadId) const {
  auto it = threadAgents_.find(chatTrimmedView(threadId));
  if (it == threadAgents_.end()) return std::nullopt;
  return it->second;
}

async::Task<RemoteParticipantPtr> MessagingChatClient::waitForAgentParticipant() {
  co_await async::bind(lifetime());
  if (auto agent = agentParticipant()) co_return agent;
  const auto id = newUuidV4();
  auto found = participantWaiters_[id].future();
  // Run with the waiter registered, so an agent that is present by now completes it at once.
  onMessagingChanged();
  try {
    auto agent = co_await found;
    participantWaiters_.erase(id);
    co_return agent;
  } catch (...) {
    // Erased on failure as well as on success. After stop has emptied the table, this finds
    // nothing to remove.
    participantWaiters_.erase(id);
    throw;
  }
}

void MessagingChatClient::onMessagingChanged() {
  auto agent = agentParticipant();
  std::optional<std::string> id;
  if (agent) id = agent->id();
  // Only a change of id is announced. From none to "p1" is "connected" the first time, and from
  // "p1" to none gives the two statuses below. A direct switch from "p1" to "p2" gives
  // "reconnected" with no disconnect before it.
  if (id != agentParticipantId_) {
    if (!agent) {
      emitConnectionStatus("Agent messaging disconnected", "disconnected", "participant_disconnected");
      emitConnectionStatus("Waiting for agent messaging", "reconnecting", "participant_disconnected");
      agentParticipantId_.reset();
    } else {
      const bool again = agentEverSeen_;
      agentEverSeen_ = true;
      agentParticipantId_ = id;
      if (again) {
        emitConnectionStatus("Agent messaging reconnected", "reconnected");
        async::detach(reopenOpenSessions());
      } else {
        emitConnectionStatus("Agent messaging connected", "connected");
      }
    }
  }
  // A closed room also ends the wait, since it would otherwise leave start suspended.
  if (enabling_ && (room_.messaging().isOnline() || room_.isClosed())) {
    enabling_->tryComplete();
    enabling_.reset();
  }
  if (agent) {
    // Loops over a copy, because a resumed waitForAgentParticipant erases its own entry from the
    // table.
    auto waiters = participantWaiters_;
    for (auto& [waiterId, waiter] : waiters) waiter.tryComplete(agent);
  }
  notifyListeners();
}

// ---------------------------------------------------------------------------
// Receiving

void MessagingChatClient::onRoomEvent(const RoomEventPtr& event) {
  if (const auto* status = eventAs<RoomStatusEvent>(event)) {
    onRoomStatus(*status);
  } else if (const auto* message = eventAs<RoomMessageEvent>(event)) {
    if (message->message().type == kRoomMessageType) onRoomMessage(message->message());
  }
}

void MessagingChatClient::onRoomStatus(const RoomStatusEvent& event) {
  const auto status = lowerTrimmed(event.status());
  if (status == "connected" || status == "reconnected") {
    // Publishes nothing by itself: "connected" or "reconnected" goes out only if an agent is found
    // and its id is not the known one.
    onMessagingChanged();
    return;
  }
  if (status != "disconnected" && status != "reconnecting") return;
  // Forgetting the id makes the same participant count as new once the room is back, so
  // "reconnected" is published and the open sessions are reopened.
  agentParticipantId_.reset();
  std::string text = event.message();
  if (chatTrimmedView(text).empty()) {
    text = status == "disconnected" ? "Agent messaging disconnected" : "Waiting for agent messaging";
  }
  emitConnectionStatus(text, status);
}

void MessagingChatClient::onRoomMessage(const RoomMessage& roomMessage) {
  const Json* body = &roomMessage.message;
  if (body->is_object()) {
    auto type = body->find("type");
    // An object without a string "type" is treated as a wrapper: {"payload": {"type": "x"}} is
    // read as its inner object. Without a payload either, the message is ignored.
    if (type == body->end() || !type->is_string()) {
      auto payload = body->find("payload");
      body = payload == body->end() ? nullptr : &*payload;
    }
  }
  if (!body || !body->is_object()) return;

  const auto sender = chatTrimmed(roomMessage.fromParticipantId);
  if (sender.empty()) {
    if (!isThreadListPayload(*body)) return;
  } else {
    const auto agent = agentParticipant();
    // Judged by who is the agent now, so a former agent's late messages are dropped.
    if (!agent || agent->id() != sender) return;
  }
  AgentMessagePtr message;
  try {
    message = AgentMessage::fromJson(*body);
  } catch (...) {
    // A malformed message is reported and skipped, so the exception does not reach the room's
    // event delivery.
    async::reportUncaught(std::current_exception(), "agent-message");
    return;
  }
  // Binding comes before delivery, so a secret answer sent while the message is being handled
  // already finds its participant. Blank senders skip this step, so a notice cannot bind a thread
  // to an empty id.
  if (!sender.empty() && !acceptForThread(*message, sender)) {
    log().warning("dropped " + message->type() + " from participant " + sender +
                  ": its thread belongs to another agent participant");
    return;
  }
  // The message read its time from the payload's "created_at" already.
  handleAgentMessage(std::move(message), std::nullopt, roomMessage.attachment);
}

bool MessagingChatClient::acceptForThread(const AgentMessage& message, const std::string& sender) {
  auto thread = threadOf(message);
  if (thread.empty()) return true;
  // The first sender wins: if "p1" speaks first on "t1", the entry stays "p1", later messages from
  // "p1" pass and those from "p2" are refused. Messages without a thread pass unbound.
  auto [it, bound] = threadAgents_.try_emplace(std::move(thread), sender);
  return bound || it->second == sender;
}

// ---------------------------------------------------------------------------
// Sending

RemoteParticipantPtr MessagingChatClient::recipientFor(const AgentMessage& message) const {
  const auto* secret = message.as<AgentSecretResponse>();
  if (!secret) return agentParticipant();
  // Only the participant that asked, through the thread it is bound to.
  auto bound = threadAgentId(secret->threadId());
  // With no binding, or with the bound participant gone, the result is null and the send fails
  // rather than going to the current agent.
  if (!bound) return nullptr;
  for (const auto& participant : room_.messaging().remoteParticipants()) {
    if (participant->id() == *bound) return participant;
  }
  return nullptr;
}

async::Task<void> MessagingChatClient::sendAgentMessage(AgentMessagePtr message,
                                                        std::optional<QByteArray> attachment) {
  co_await async::bind(lifetime());
  // Also restarts a stopped client; on a started one it returns at once.
  co_await start();
  auto to = recipientFor(*message);
  if (!to) throw StateError(kNoParticipant);
  co_await room_.messaging().sendMessage(std::move(to), kRoomMessageType, message->toJson(), std::move(attachment));
}

// ---------------------------------------------------------------------------
// Starting and stopping

async::Task<void> MessagingChatClient::start() {
  co_await async::bind(lifetime());
  if (started_) co_return;
  // Set before the first wait for the room, so an overlapping call does not enable messaging a
  // second time.
  started_ = true;
  attachListeners();
  room_.messaging().start();
  room_.messaging().enable();
  // The room's first participant list must be in before the agent is looked
  // for: a participant announced earlier would be replaced by it.
  if (!room_.messaging().isOnline() && !room_.isClosed()) {
    enabling_.emplace();
    // The future is held locally because whoever completes the wait also resets enabling_.
    auto enabled = enabling_->future();
    co_await enabled;
    // Reached when stop ended the wait: return without looking for an agent.
    if (!started_) co_return;
  }
  // Picks up an agent that was already listed, for which no further change might be signalled.
  onMessagingChanged();
}

async::Task<void> MessagingChatClient::stop() {
  co_await async::bind(lifetime());
  started_ = false;
  if (enabling_) {
    // Completed, not failed, so a start interrupted by stop ends quietly; started_ is already
    // false for its check on resuming.
    enabling_->tryComplete();
    enabling_.reset();
  }
  roomSubscription_.cancel();
  messagingSubscription_.cancel();
  // Moved out first, because each failed wait erases its id from the table as it resumes.
  auto waiters = std::move(participantWaiters_);
  participantWaiters_.clear();
  for (auto& [id, waiter] : waiters) waiter.tryCompleteError(std::make_exception_ptr(StateError(kStoppedWaiting)));
  failPendingThreadStarts();
  if (agentParticipantId_) {
    // agentEverSeen_ and the thread bindings are kept, so finding an agent after a later start
    // counts as a reconnection and reopens the open sessions.
    agentParticipantId_.reset();
    emitConnectionStatus("Agent messaging disconnected", "disconnected", "client_stopped");
  }
}

}  // namespace tandrel
