#pragma once

// The "exec" tool of a test room's containers as a login shell: reads
// `bash -lc '<command>'` (as the room shell toolkit starts each command) and
// answers the command the way a shell would, for a handful of commands:
//   echo ARGS      ARGS (single quotes removed) and a line feed; status 0
//   printf TEXT    TEXT; status 0
//   ls ...         `listing`; status 0
//   exit N         status N
//   sleep N        nothing until a kill (status 137, unless ignoreKill)
//   utf8           "é" split between two chunks, then a malformed byte
//   warn TEXT      TEXT on standard error; status 0
//   break          error content: the exec call fails
//   anything else  status 127
// It takes the host's "containers"/"exec" over (add it after the containers
// toolkit, which answers the rest).

#include "core/json.h"
#include "support/peers/room_tool_host.h"

#include <string>
#include <vector>

namespace tandrel::testing {

class TestLoginShell final {
public:
  explicit TestLoginShell(RoomToolHost& host);

  // The start chunks' headers, in order.
  std::vector<Json> starts;
  int kills = 0;
  bool ignoreKill = false;
  // What "ls" prints.
  std::string listing;

private:
  void run(HostedToolCall& call, const std::string& line);
};

}  // namespace tandrel::testing
