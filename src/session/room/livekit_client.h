#pragma once

// The details of a room's real-time media session, from the room's
// "livekit" toolkit: the tool "connect" with {"breakout_room": null} answers
// JSON {"token", "url"}. Any other answer fails with the not retryable
// RoomServerException "unexpected return type from livekit.connect".

#include "async/future.h"

#include <string>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

struct LivekitConnectionInfo {
  std::string token;  // the media session's access token; never logged
  std::string url;

  bool operator==(const LivekitConnectionInfo&) const = default;
};

class LivekitClient final {
public:
  explicit LivekitClient(RoomClient& room) : room_(room) {}

  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] async::Task<LivekitConnectionInfo> getConnectionInfo() const;

private:
  RoomClient& room_;
};

// The room client's media client: a new LivekitClient on every use.
[[nodiscard]] inline LivekitClient livekit(RoomClient& room) { return LivekitClient(room); }

}  // namespace tandrel::studio
