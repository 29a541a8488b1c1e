#pragma once

// The room client's client of the room's "services" toolkit. Created by the
// room client's constructor.

namespace tandrel {

class RoomClient;

class ServicesClient final {
public:
  explicit ServicesClient(RoomClient& room);

  [[nodiscard]] RoomClient& room() const { return room_; }

private:
  RoomClient& room_;
};

}  // namespace tandrel
