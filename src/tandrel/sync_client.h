#pragma once

// The room client's document sync client (toolkit "sync"): keeps the
// synchronized documents opened by path. Created by the room client's
// constructor; the room client starts it, tells it about connection loss and
// recovery, and disposes it.

#include "async/future.h"
#include "core/change_emitter.h"

namespace tandrel {

class RoomClient;

class SyncClient final : public ChangeEmitter {
public:
  explicit SyncClient(RoomClient& room);

  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] bool isStarted() const { return started_; }

  // Marks the client started; StateError "client already started" when it is.
  void start();
  // Ends every stream and forgets every document; it may be started again.
  // Disposing twice is harmless.
  void dispose();

  // Called by the room client when the connection is lost, and when a
  // reconnection attempt fails for a reason other than a failed start-up.
  [[nodiscard]] async::Task<void> onRoomDisconnect();
  // Awaited by the room client after a reconnection has reopened the
  // protocol, before it reports the connection restored.
  [[nodiscard]] async::Task<void> onRoomReconnect();

private:
  RoomClient& room_;
  bool started_ = false;
};

}  // namespace tandrel
