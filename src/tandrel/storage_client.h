#pragma once

// The room client's client of the room's "storage" toolkit (file listing,
// transfers, file-change events). Created by the room client's constructor.

#include "core/change_emitter.h"

namespace tandrel {

class RoomClient;

class StorageClient final : public ChangeEmitter {
public:
  explicit StorageClient(RoomClient& room);

  [[nodiscard]] RoomClient& room() const { return room_; }

private:
  RoomClient& room_;
};

}  // namespace tandrel
