#pragma once

// RoomShellToolkit ("room_shell"): the client toolkit through which a chat's
// agent runs shell commands in a container of a room the user shared with
// that chat, with the room's storage mounted at "/data". One tool,
// "container_shell".
//
// A call checks its arguments before connecting (RoomServerExceptions):
//   "room_name is required." / "room '<r>' is not shared with this toolkit."
//   "commands must be a non-empty string array."
//   "max_output_length must be a positive integer."   (default 51200)
//   "timeout_ms must be a positive integer."          (default 60000)
// It then opens a short-lived room connection ("room-shell-toolkit"), reuses
// the container it started earlier for that room while the room still lists
// it (else starts "sleep infinity" in "tandrel/python:default"), and runs the
// commands one after another, each as `bash -lc '<command>'` in a login shell
// of its own. The answer is {"results": [{"outcome", "stdout", "stderr"}]},
// one per command run: outcome {"type": "exit", "exit_code"} or
// {"type": "timeout"}. A time-out kills the command and ends the sequence;
// so does a failed command (exit code 1, the error's text as "stderr").
//
// Starts of a room's container are serialised, so overlapping first calls
// share one container. After a kill the output is awaited for at most
// kKillGrace. `dispose` (and the destructor, without waiting) stops the
// containers the toolkit started; calls made after it fail with StateError
// "room shell toolkit was disposed".

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/clock.h"
#include "async/future.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/room/toolkit.h"
#include "tandrel/specs/container_spec.h"

namespace tandrel {

// {"room": [{"path": "/data"}]}.
[[nodiscard]] const ContainerMountSpec& defaultRoomShellMounts();

// `bash -lc '<command>'`, each single quote of the command written '"'"'.
[[nodiscard]] std::string roomShellCommandLine(const std::string& command);

class RoomShellToolkit final : public Toolkit {
 public:
  static constexpr std::int64_t kDefaultMaxOutputLength = 51200;
  static constexpr async::Duration kDefaultTimeout = std::chrono::milliseconds(60000);
  static constexpr async::Duration kKillGrace = std::chrono::seconds(5);
  static constexpr const char* kImage = "tandrel/python:default";

  // ArgumentError on "rooms", "RoomShellToolkit requires at least one
  // allowed room." when no name is left after normalizeToolkitRooms.
  RoomShellToolkit(Tandrel account, std::string projectId, const std::vector<std::string>& rooms);
  // Stops the started containers in the background unless disposed.
  ~RoomShellToolkit() override;

  [[nodiscard]] const std::vector<std::string>& allowedRooms() const;
  // The container last started for each room.
  [[nodiscard]] std::map<std::string, std::string> containerIds() const;

  // Stops every container the toolkit started (one room connection per
  // room, in room order); failures are logged, not raised.
  [[nodiscard]] async::Task<void> dispose();

  struct State;

 private:
  explicit RoomShellToolkit(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace tandrel
