#pragma once

// The room's "queues" toolkit for tests, on a RoomToolHost: named in-memory
// queues of JSON messages with "list", "send", "receive", "drain" and
// "close" as the room answers them.

#include "core/json.h"
#include "support/peers/room_tool_host.h"

#include <deque>
#include <map>
#include <string>

namespace tandrel::testing {

class TestQueuesToolkit final {
public:
  explicit TestQueuesToolkit(RoomToolHost& host);

  std::map<std::string, std::deque<Json>> queues;

  // The JSON arguments of the last call of `tool` (null when none).
  [[nodiscard]] Json lastArguments(const std::string& tool) const;

private:
  RoomToolHost& host_;
};

}  // namespace tandrel::testing
