#pragma once

// The room client's client of the room's "containers" toolkit (containers,
// images, exec sessions). Created by the room client's constructor.

#include "core/change_emitter.h"

namespace tandrel {

class RoomClient;

class ContainersClient final : public ChangeEmitter {
public:
  explicit ContainersClient(RoomClient& room);

  [[nodiscard]] RoomClient& room() const { return room_; }

private:
  RoomClient& room_;
};

}  // namespace tandrel
