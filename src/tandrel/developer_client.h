#pragma once

// The room client's client of the room's "developer" toolkit (developer log
// records). Created by the room client's constructor.

#include "core/change_emitter.h"

namespace tandrel {

class RoomClient;

class DeveloperClient final : public ChangeEmitter {
public:
  explicit DeveloperClient(RoomClient& room);

  [[nodiscard]] RoomClient& room() const { return room_; }

private:
  RoomClient& room_;
};

}  // namespace tandrel
