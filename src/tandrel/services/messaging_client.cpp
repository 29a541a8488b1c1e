/*
 * Keeps the table of remote participants in step with incoming messages and sends queued messages
 * one at a time. The constructor registers a protocol handler that feeds onMessage, and room hooks
 * that start, re-enable, clear and stop the client. sendMessage only queues and waits; sendLoop
 * takes each message, waits until the connection is ready and lets deliver complete the sender's
 * future. The flags enabled_ (what the caller wants), enablePending_ and online_ (what the
 * connection has) steer both sides, and a change the loop may be waiting for has to call wake.
 */
#include "tandrel/services/messaging_client.h"

#include "async/waiting.h"
#include "core/logging.h"
#include "core/text_codec.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/wire/content.h"
#include "tandrel/wire/packed_message.h"

#include <utility>

namespace tandrel {

namespace {

// deliver compares this with the text of a failed call to recognize a departed recipient, so it
// must stay equal to what the room answers.
constexpr const char* kNotFound = "the participant was not found";

const Logger& log() {
  static const Logger logger("room_server_client");
  return logger;
}

RemoteParticipantPtr participantFromRecord(RoomConnection& room, const Json& record) {
  RecordReader r(record);
  auto id = r.text("id");
  auto role = r.text("role");
  const Json& attributes = json::reqObject(record, "attributes");
  return std::make_shared<RemoteParticipant>(room, std::move(id), std::move(role), attributes);
}

}  // namespace

MessagingClient::MessagingClient(RoomConnection& room) : room_(room) {
  handler_ = makeProtocolHandler([this, alive = lifetime_.weak()](Protocol& protocol, std::uint64_t, std::string,
                                                                  QByteArray payload) -> async::Task<void> {
    // A message that arrives after the client has ended is reported as handled, without touching
    // the captured this.
    if (alive.expired()) return async::readyFuture();
    try {
      onMessage(protocol, std::move(payload));
    } catch (...) {
      return async::Future<void>::failed(std::current_exception());
    }
    return async::readyFuture();
  });
  room_.protocol().addHandler("messaging.send", handler_);
  connectionHooks_ = room_.addServiceHooks({
      .started = [this] { start(); },
      .restore = {},
      .resumed = [this] { onRoomReconnect(); },
      .disconnected =
          [this] {
            clearCurrentConnectionState();
            return async::readyFuture();
          },
      .stopped = [this] { return stop(); },
  });
}

MessagingClient::~MessagingClient() { lifetime_.end(); }

// ---- Receiving

void MessagingClient::onMessage(Protocol& protocol, QByteArray payload) {
  // A late message from an earlier connection must not change the table of the current one.
  if (!room_.isCurrentProtocol(protocol)) return;
  auto unpacked = unpackMessage(std::move(payload));
  const Json& header = unpacked.header;
  // A missing header field throws; the handler set up in the constructor turns that into a failed
  // future.
  RoomMessage message{.fromParticipantId = json::reqString(header, "from_participant_id"),
                      .type = json::reqString(header, "type"),
                      .message = json::reqObject(header, "message"),
                      .attachment = std::nullopt};
  if (!unpacked.payload.isEmpty()) message.attachment = std::move(unpacked.payload);
  const Json& body = message.message;
  const std::string& sender = message.fromParticipantId;

  if (message.type == "messaging.enabled") {
    if (mayChangeTable(sender, std::nullopt)) {
      onMessagingEnabled(message);
    } else {
      log().warning("ignoring a participant list from participant " + sender);
    }
  } else if (message.type == "participant.enabled") {
    // Built before the permission check because the check needs the id from the record; a refused
    // participant is just dropped.
    auto participant = participantFromRecord(room_, body);
    if (mayChangeTable(sender, participant->id())) {
      storeParticipant(std::move(participant));
      notifyListeners();
    } else {
      log().warning("ignoring participant " + participant->id() + " announced by participant " + sender);
    }
  } else if (message.type == "participant.disabled") {
    const std::string id = json::reqString(body, "id");
    if (mayChangeTable(sender, id)) {
      removeParticipant(id);
    } else {
      log().warning("ignoring the removal of participant " + id + " by participant " + sender);
    }
  } else if (message.type == "participant.attributes") {
    const Json& attributes = json::reqObject(body, "attributes");
    if (auto participant = findParticipant(sender)) {
      participant->applyAttributes(attributes);
      notifyListeners();
    }
  }
  // Runs for refused and unhandled types too. It has to stay last, since body and sender refer
  // into the message that is moved here.
  room_.addEvent(std::make_shared<RoomMessageEvent>(std::move(message)));
}

bool MessagingClient::mayChangeTable(const std::string& sender, const std::optional<std::string>& subject) const {
  // The room's own messages come from no remote participant. A remote
  // participant can send any message type, so it speaks only for itself.
  if (!findParticipant(sender)) return true;
  // With "a" in the table, "a" may change "a" but not "b". A full list has no single subject and
  // is refused from any sender in the table.
  return subject && *subject == sender;
}

void MessagingClient::onMessagingEnabled(const RoomMessage& message) {
  enablePending_ = false;
  const Json& list = json::reqArray(message.message, "participants");
  // The whole list is parsed before the table is touched, so a malformed record throws and leaves
  // the old entries in place.
  std::vector<RemoteParticipantPtr> participants;
  participants.reserve(list.size());
  for (const Json& record : list) {
    RecordReader::requireObjectEntry(record, "participants");
    participants.push_back(participantFromRecord(room_, record));
  }
  table_.clear();
  // Going through storeParticipant keeps ids unique: of two records with one id, the later takes
  // the earlier one's place.
  for (auto& participant : participants) storeParticipant(std::move(participant));
  setOnline(true);
  // setOnline is silent if the client was already online, so the new table needs its own
  // notification.
  if (enabled_) {
    notifyListeners();
  } else {
    // Disabled while the answer was on its way.
    room_.invokeNowait("messaging", "disable", Json::object());
    clearCurrentConnectionState();
  }
}

void MessagingClient::storeParticipant(RemoteParticipantPtr participant) {
  for (auto& entry : table_) {
    if (entry->id() == participant->id()) {
      entry = std::move(participant);
      return;
    }
  }
  table_.push_back(std::move(participant));
}

void MessagingClient::removeParticipant(const std::string& id) {
  for (auto it = table_.begin(); it != table_.end(); ++it) {
    if ((*it)->id() != id) continue;
    // This copy keeps the participant alive after the erase, so that it can still be marked
    // offline.
    auto participant = *it;
    table_.erase(it);
    participant->markOffline();
    notifyListeners();
    return;
  }
}

RemoteParticipantPtr MessagingClient::findParticipant(const std::string& id) const {
  for (const auto& participant : table_) {
    if (participant->id() == id) return participant;
  }
  return nullptr;
}

// Acts only on a real change. The wake lets a message held in waitUntilReadyToSend look at the new
// state.
void MessagingClient::setOnline(bool online) {
  if (online_ == online) return;
  online_ = online;
  wake();
  notifyListeners();
}

// ---- Enabling

void MessagingClient::enableCurrentConnectionNowait() {
  // Prevents a second request while one is unanswered or already granted;
  // clearCurrentConnectionState resets both flags for the next connection.
  if (online_ || enablePending_) return;
  enablePending_ = true;
  room_.invokeNowait("messaging", "enable", Json::object());
}

// Without a connection this only records the wish; start or onRoomReconnect sends the request
// later.
void MessagingClient::enable() {
  enabled_ = true;
  wake();
  if (room_.isConnected()) enableCurrentConnectionNowait();
}

void MessagingClient::disable() {
  // Saved first because clearing the state resets online_. If the enable request is still
  // unanswered, nothing is sent here and onMessagingEnabled sends the disable when the answer
  // comes.
  const bool wasOnline = online_;
  enabled_ = false;
  wake();
  clearCurrentConnectionState();
  if (room_.isConnected() && wasOnline) room_.invokeNowait("messaging", "disable", Json::object());
}

void MessagingClient::onRoomReconnect() {
  if (enabled_) enableCurrentConnectionNowait();
}

void MessagingClient::clearCurrentConnectionState() {
  enablePending_ = false;
  // A loss while offline changes nothing here, but the send wait must look
  // at the room again.
  wake();
  setOnline(false);
  if (table_.empty()) return;
  while (!table_.empty()) removeParticipant(table_.front()->id());
  notifyListeners();
}

// ---- Sending

void MessagingClient::start() {
  // The loop is created only if there is none, so a repeated start cannot have two loops taking
  // from one queue.
  if (!sendLoop_) sendLoop_ = sendLoop();
  if (enabled_ && room_.isConnected()) enableCurrentConnectionNowait();
}

// Completes only when the loop has delivered or failed the message, not when it is queued.
async::Task<void> MessagingClient::sendMessage(ParticipantPtr to, std::string type, Json message,
                                               std::optional<QByteArray> attachment) {
  if (!sendLoop_) throw RoomServerException("Cannot send messages because messaging has not been started");
  if (!to) throw ArgumentError("to", "a message needs a recipient");
  auto queued = std::make_shared<QueuedMessage>();
  const auto& local = room_.localParticipant();
  queued->message = RoomMessage{.fromParticipantId = local ? local->id() : std::string(),
                                .type = std::move(type),
                                .message = jsonObject(message),
                                .attachment = std::move(attachment)};
  queued->to = std::move(to);
  if (stopped_) throw RoomServerException("Cannot send messages because messaging has been stopped");
  // Only the queue holds the message: if the client goes, the sender's wait
  // ends with the abandoned completion.
  auto done = queued->done.future();
  queue_.push_back(std::move(queued));
  wake();
  co_await done;
}

void MessagingClient::wake() { changed_.notify(); }

void MessagingClient::failQueued(const std::exception_ptr& error) {
  // The queue is emptied before any completion runs, so a sender that reacts by queueing again
  // does not alter the list being walked.
  auto queued = std::exchange(queue_, {});
  for (auto& message : queued) message->done.tryCompleteError(error);
}

async::Task<void> MessagingClient::stop() {
  co_await async::bind(lifetime_);
  const auto& terminal = room_.terminalState();
  RoomServerException error = room_.isDisposed() && terminal
                                  ? terminal->messageSendError()
                                  : RoomServerException("Cannot send messages because messaging has been stopped");
  // Both must be set before the wake, because the loop reads them as soon as it resumes.
  stopped_ = true;
  stopError_ = error;
  wake();
  failQueued(std::make_exception_ptr(error));
  if (sendLoop_) {
    // The loop fails its messages itself.
    auto ended = async::settled(*sendLoop_);
    (void)co_await ended;
    sendLoop_.reset();
  }
  // Left until the loop has ended: waitUntilReadyToSend lets a message pass when messaging is not
  // enabled.
  enabled_ = false;
  clearCurrentConnectionState();
}

// A failed wait ends the loop and fails everything: with one message in hand and two queued, all
// three get the same error. A failed delivery affects its own message only.
async::Task<void> MessagingClient::sendLoop() {
  co_await async::bind(lifetime_);
  while (true) {
    QueuedPtr next = co_await nextQueuedMessage();
    if (!next) co_return;
    std::exception_ptr failure;
    try {
      co_await waitUntilReadyToSend();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      next->done.tryCompleteError(failure);
      failQueued(failure);
      co_return;
    }
    co_await deliver(std::move(next));
  }
}

async::Task<MessagingClient::QueuedPtr> MessagingClient::nextQueuedMessage() {
  co_await async::bind(lifetime_);
  while (queue_.empty()) {
    if (stopped_) co_return nullptr;
    // The signal covers several kinds of change, so the loop checks the queue again after each
    // wake.
    auto signal = changed_.wait();
    co_await signal;
  }
  QueuedPtr next = queue_.front();
  queue_.pop_front();
  co_return next;
}

async::Task<void> MessagingClient::waitUntilReadyToSend() {
  co_await async::bind(lifetime_);
  while (true) {
    if (stopped_ && stopError_) throw *stopError_;
    if (!room_.isConnected()) co_await room_.waitUntilConnectedForMessages();
    // Without enabling there is no list to wait for, so a connection is enough; otherwise the
    // room's answer must have come.
    if (!enabled_ || online_) co_return;
    // If the connection is gone again and not being restored, the next round waits for a
    // connection instead of for a signal.
    if (room_.isConnected() || room_.isRestoring()) {
      room_.raiseIfTerminalForMessages();
      auto changed = changed_.wait();
      co_await changed;
    }
  }
}

ParticipantPtr MessagingClient::resolveRecipient(const ParticipantPtr& to) const {
  // A remote participant is looked up by id on the current connection, so
  // that a message queued before a reconnection finds the new object.
  if (const auto* remote = dynamic_cast<const RemoteParticipant*>(to.get())) return findParticipant(remote->id());
  return to;
}

// Reports the result of the call through queued->done, so the loop can go on to the next message.
async::Task<void> MessagingClient::deliver(QueuedPtr queued) {
  co_await async::bind(lifetime_);
  const ParticipantPtr target = resolveRecipient(queued->to);
  if (!target) {
    queued->done.tryCompleteError(std::make_exception_ptr(RoomServerException(kNotFound)));
    co_return;
  }
  const RoomMessage& message = queued->message;
  Json arguments = Json::object();
  arguments["type"] = message.type;
  // The body travels as JSON text inside a string, not as a nested object.
  arguments["message_json"] = json::dump(message.message);
  if (message.attachment) arguments["attachment_base64"] = base64Encode(*message.attachment);
  arguments["to_participant_id"] = target->id();

  std::exception_ptr failure;
  try {
    (void)co_await room_.invoke("messaging", "send",
                                ToolContentInput::make(std::make_shared<JsonContent>(std::move(arguments))));
  } catch (const RoomServerException& e) {
    RoomServerException error = e;
    const auto& terminal = room_.terminalState();
    // A closed room reports in the wording of a request or tool call; the sender gets the wording
    // for messages instead.
    if (terminal && (e.message() == terminal->requestText() || e.message() == terminal->toolCallText())) {
      error = terminal->messageSendError();
    }
    if (error.message() == kNotFound) {
      // The caller's object may be older than the table entry with the same id, so it is marked
      // offline itself and the entry is removed separately.
      if (auto* remote = dynamic_cast<RemoteParticipant*>(queued->to.get())) {
        remote->markOffline();
        if (findParticipant(remote->id())) removeParticipant(remote->id());
      }
    }
    failure = std::make_exception_ptr(error);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    queued->done.tryComplete();
    co_return;
  }
  log().info("unable to send message to participant: " + describeError(failure));
  queued->done.tryCompleteError(failure);
}

}  // namespace tandrel
