#pragma once

// The room client's client of the room's "queues" toolkit. Created by the room
// client's constructor.

namespace tandrel {

class RoomClient;

class QueuesClient final {
public:
  explicit QueuesClient(RoomClient& room);

  [[nodiscard]] RoomClient& room() const { return room_; }

private:
  RoomClient& room_;
};

}  // namespace tandrel
