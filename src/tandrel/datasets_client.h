#pragma once

// The room's dataset service client (toolkit "dataset"). Its only state is the
// room client; constructing it opens nothing, sends nothing and cannot fail.
// Created by the room client's constructor, between the queues and the memory
// client.

namespace tandrel {

class RoomClient;

class DatasetsClient final {
public:
  explicit DatasetsClient(RoomClient& room);

  [[nodiscard]] RoomClient& room() const { return room_; }

private:
  RoomClient& room_;
};

}  // namespace tandrel
