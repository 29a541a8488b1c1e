#pragma once

// What the client toolkits that agents call (room storage, room shell) share:
// the rooms the user shared with a chat, the checks of the arguments that
// name a room, and the short-lived room connection each tool call opens.
//
// A tool call reaches only the rooms in the allowed set; everything an
// argument check refuses fails with a RoomServerException (no code, not
// retryable) before any connection is made.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/wire/content.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

class RoomClient;

// The names trimmed, empty ones and repeats dropped, order kept.
[[nodiscard]] std::vector<std::string> normalizeToolkitRooms(const std::vector<std::string>& rooms);

// The immutable part of a client toolkit: the account client, the project
// and the shared rooms. Shared by the toolkit's tools and their calls.
class ToolkitRoomAccess final {
public:
  using Action = std::function<async::Task<ContentPtr>(RoomClient& room)>;

  // `rooms` must already be normalised and not empty.
  ToolkitRoomAccess(Tandrel account, std::string projectId, std::vector<std::string> rooms, std::string clientName);

  [[nodiscard]] const std::vector<std::string>& rooms() const { return rooms_; }
  [[nodiscard]] bool isAllowed(const std::string& room) const { return allowed_.contains(room); }
  [[nodiscard]] const std::string& clientName() const { return clientName_; }

  // The trimmed room name of `arguments[field]`:
  //   "<field> is required."                         not a text, or blank
  //   "room '<name>' is not shared with this toolkit."  not in the set
  [[nodiscard]] std::string requireRoomField(const Json& arguments, std::string_view field) const;

  // The room schema property: {"type": "string", "enum": rooms, "description"}.
  [[nodiscard]] Json roomProperty(const std::string& description) const;

  // Connects to the room through the account server (this toolkit's client
  // name), starts a room client that never reconnects, waits until the room
  // is ready, runs `action` and disposes of the client whatever happened.
  // Failures of any step pass through unchanged.
  [[nodiscard]] async::Task<ContentPtr> withRoom(std::string roomName, Action action) const;

private:
  Tandrel account_;
  std::string projectId_;
  std::vector<std::string> rooms_;
  std::set<std::string> allowed_;
  std::string clientName_;
};

// The value of `arguments[field]`, or null when absent.
[[nodiscard]] const Json& toolArgument(const Json& arguments, std::string_view field);

// Whether `arguments[field]` is the boolean true.
[[nodiscard]] bool toolFlag(const Json& arguments, std::string_view field);

// An optional whole-number argument of at least `minimum` (0 or 1):
// `fallback` when absent or null, numbers beyond 64 bits read as the largest.
// Anything else fails "<field> must be a positive integer." (minimum 1) or
// "<field> must be a non-negative integer." (minimum 0).
[[nodiscard]] std::int64_t toolInteger(const Json& arguments, std::string_view field, std::int64_t minimum,
                                       std::int64_t fallback);

// A tool's input schema: {"type": "object", "additionalProperties": false,
// "required", "properties"}.
[[nodiscard]] Json toolInputSchema(const std::vector<std::string>& required, Json properties);

// A property schema {"type", "description"}.
[[nodiscard]] Json toolProperty(Json type, const std::string& description);

}  // namespace tandrel
