#pragma once

// The room client's client of the room's "memory" toolkit (memory stores,
// recall, ingest). Created by the room client's constructor.

namespace tandrel {

class RoomClient;

class MemoryClient final {
public:
  explicit MemoryClient(RoomClient& room);

  [[nodiscard]] RoomClient& room() const { return room_; }

private:
  RoomClient& room_;
};

}  // namespace tandrel
