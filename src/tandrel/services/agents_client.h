#pragma once

// The room client's agents client: the room's toolkits as one service,
// forwarding to the room client's tool operations. It has no state of its
// own and never notifies.

#include "async/future.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "tandrel/room/tool_io.h"
#include "tandrel/room/toolkit_description.h"

#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

class AgentsClient final : public ChangeEmitter {
public:
  explicit AgentsClient(RoomConnection& room);

  [[nodiscard]] RoomConnection& room() const { return room_; }

  // RoomConnection::listToolkits.
  [[nodiscard]] async::Task<std::vector<ToolkitDescription>> listToolkits();
  // RoomConnection::invoke.
  [[nodiscard]] async::Task<ToolCallOutputPtr> invokeTool(std::string toolkit, std::string tool, ToolInputPtr input);
  // RoomConnection::call.
  [[nodiscard]] async::Task<void> call(std::string name, std::string url, Json arguments);

private:
  RoomConnection& room_;
};

}  // namespace tandrel
