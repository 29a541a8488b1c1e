#pragma once

// The room client's messaging client (toolkit "messaging"): enables room
// messaging on each connection, keeps the table of remote participants that
// the room reports, publishes every received room message ("messaging.send")
// on the room event stream, and sends room messages through one ordered
// queue that survives reconnections.
//
// The room client creates it, starts it, tells it about every new connection
// (`onRoomReconnect`) and every loss (`clearCurrentConnectionState`), and
// stops it; the owner of the connection calls `enable` once the room client
// has started, and the client asks for messaging again on every connection.
//
// The participant table follows four control messages: "messaging.enabled"
// (the whole list; online), "participant.enabled" (one added or replaced),
// "participant.disabled" (one removed, offline) and "participant.attributes"
// (the sender's own attributes merged). Table changes are taken from the
// room itself; a remote participant in the table may only announce or
// remove its own entry, never replace the list or touch another entry (its
// message is still published as an event). Listeners are notified when the
// online state or the table changes.
//
// Sending: `sendMessage` queues the message; one send loop takes the queue
// in order, waits (woken by every change it looks at, never polling) until the
// room is connected and, when messaging is enabled, online; then resolves
// the recipient (a remote participant by its id in the current table, so
// that a message queued during a reconnection reaches the participant on the
// new connection) and invokes "send", waiting for the answer before the next
// message. Failures:
//   "the participant was not found"   the id is not in the table once the
//                                     room is ready (or the room said so)
//   "Cannot send messages because messaging has not been started"
//   "Cannot send messages because messaging has been stopped"
//   the room client's message-send error once it has ended.

#include "async/clock.h"
#include "async/future.h"
#include "async/waiting.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "tandrel/room/participant.h"
#include "tandrel/room/room_events.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/wire/protocol.h"

#include <QByteArray>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

class MessagingClient final : public ChangeEmitter {
public:
  // Adds the "messaging.send" handler to the room's protocol proxy and the
  // connection's hooks: start, stop, and the two below.
  explicit MessagingClient(RoomConnection& room);
  ~MessagingClient() override;
  MessagingClient(const MessagingClient&) = delete;
  MessagingClient& operator=(const MessagingClient&) = delete;

  [[nodiscard]] RoomConnection& room() const { return room_; }

  // Want messaging on: asks the room now when connected, and after every
  // reconnection. Two calls on one connection send one "enable".
  void enable();
  // Want messaging off: the table is emptied, and the room told when it was
  // online.
  void disable();
  [[nodiscard]] bool isEnabled() const { return enabled_; }
  // The room confirmed messaging on the current connection.
  [[nodiscard]] bool isOnline() const { return online_; }

  // The remote participants of the current connection, in table order (a
  // live view: it changes as the table does).
  [[nodiscard]] const std::vector<RemoteParticipantPtr>& remoteParticipants() const { return table_; }

  // Queues a room message of `type` for `to` (`message` a JSON object, the
  // attachment sent as standard Base64; an empty attachment is sent as "");
  // completes when the room accepted it.
  [[nodiscard]] async::Task<void> sendMessage(ParticipantPtr to, std::string type, Json message,
                                              std::optional<QByteArray> attachment = std::nullopt);

  // Starts the send loop once; run when the connection starts.
  void start();
  // Ends messaging for good: queued messages fail, the loop ends, the
  // connection state is cleared. Stopping twice is harmless.
  [[nodiscard]] async::Task<void> stop();

  // Called after each (re)connection: asks for messaging again when enabled.
  void onRoomReconnect();
  // Called when the connection is lost or a reconnection attempt fails:
  // offline, the table emptied (its participants go offline).
  void clearCurrentConnectionState();

private:
  struct QueuedMessage {
    RoomMessage message;  // the sender: the local participant's id when queued
    ParticipantPtr to;
    async::Completer<void> done;
  };
  using QueuedPtr = std::shared_ptr<QueuedMessage>;

  void onMessage(Protocol& protocol, QByteArray payload);
  // Whether the sender may change the table entry of `subject` (none: the
  // whole list).
  [[nodiscard]] bool mayChangeTable(const std::string& sender, const std::optional<std::string>& subject) const;
  void onMessagingEnabled(const RoomMessage& message);
  void storeParticipant(RemoteParticipantPtr participant);
  void removeParticipant(const std::string& id);
  [[nodiscard]] RemoteParticipantPtr findParticipant(const std::string& id) const;
  void setOnline(bool online);
  void enableCurrentConnectionNowait();

  void wake();
  void failQueued(const std::exception_ptr& error);
  async::Task<void> sendLoop();
  async::Task<QueuedPtr> nextQueuedMessage();
  async::Task<void> waitUntilReadyToSend();
  async::Task<void> deliver(QueuedPtr queued);
  [[nodiscard]] ParticipantPtr resolveRecipient(const ParticipantPtr& to) const;

  RoomConnection& room_;
  ProtocolHandler handler_;
  std::vector<RemoteParticipantPtr> table_;
  std::deque<QueuedPtr> queue_;
  // Notified when a message is queued, on stop, and when being enabled or
  // online changes: the send loop's waits look at those.
  async::Notifier changed_;
  std::optional<async::Future<void>> sendLoop_;
  std::optional<RoomServerException> stopError_;
  bool stopped_ = false;
  bool enabled_ = false;
  bool online_ = false;
  bool enablePending_ = false;
  async::Lifetime lifetime_;
  Subscription connectionHooks_;
};

}  // namespace tandrel
