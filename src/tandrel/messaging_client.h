#pragma once

// The room client's messaging client (toolkit "messaging"): enables room
// messaging on each connection, keeps the remote participants and sends room
// messages through one ordered queue. Created by the room client's
// constructor; the room client starts it, tells it about every new connection
// and every loss, and stops it.

#include "async/future.h"
#include "core/change_emitter.h"

namespace tandrel {

class RoomClient;

class MessagingClient final : public ChangeEmitter {
public:
  explicit MessagingClient(RoomClient& room);

  [[nodiscard]] RoomClient& room() const { return room_; }

  // Starts the send loop once; called when the room client starts.
  void start();
  // Ends messaging for good; stopping twice is harmless.
  [[nodiscard]] async::Task<void> stop();

  // Called after each (re)connection: asks for messaging again when enabled.
  void onRoomReconnect();
  // Called when the connection is lost or a reconnection attempt fails.
  void clearCurrentConnectionState();

private:
  RoomClient& room_;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace tandrel
