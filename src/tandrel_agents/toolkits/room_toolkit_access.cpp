/*
 * Reads the arguments of an agent's tool calls and runs the room work behind them. A tool checks
 * its arguments first, through the free readers and requireRoomField, and only then hands an
 * action to withRoom, which opens the connection; that order keeps refused calls from connecting.
 * The readers go through toolArgument, so a missing field and an explicit null look the same to
 * them. The allowed rooms are fixed at construction and serve both the schema and the check.
 */
#include "tandrel_agents/toolkits/room_toolkit_access.h"

#include <exception>
#include <memory>
#include <utility>

#include "tandrel/client/room_client.h"
#include "tandrel/client/short_lived_room.h"
#include "tandrel/room/room_server_exception.h"

namespace tandrel {

namespace {

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::vector<std::string> normalizeToolkitRooms(const std::vector<std::string>& rooms) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& room : rooms) {
    auto name = trimmed(room);
    // The comparison is exact after trimming: " lab ", "lab", "" and "Lab" give "lab" and "Lab".
    if (name.empty() || !seen.insert(name).second) continue;
    out.push_back(std::move(name));
  }
  return out;
}

// allowed_ is filled from the member rooms_, since the parameter has already been moved from. This
// relies on rooms_ being declared before allowed_ in the class.
ToolkitRoomAccess::ToolkitRoomAccess(Tandrel account, std::string projectId, std::vector<std::string> rooms,
                                     std::string clientName)
    : account_(std::move(account)),
      projectId_(std::move(projectId)),
      rooms_(std::move(rooms)),
      allowed_(rooms_.begin(), rooms_.end()),
      clientName_(std::move(clientName)) {}

std::string ToolkitRoomAccess::requireRoomField(const Json& arguments, std::string_view field) const {
  const Json& value = toolArgument(arguments, field);
  const std::string name = value.is_string() ? trimmed(value.get<std::string>()) : std::string();
  if (name.empty()) throw RoomServerException(std::string(field) + " is required.");
  if (!isAllowed(name)) throw RoomServerException("room '" + name + "' is not shared with this toolkit.");
  return name;
}

Json ToolkitRoomAccess::roomProperty(const std::string& description) const {
  Json property = Json::object();
  property["type"] = "string";
  // The schema offers exactly the names that requireRoomField accepts.
  property["enum"] = rooms_;
  property["description"] = description;
  return property;
}

async::Task<ContentPtr> ToolkitRoomAccess::withRoom(std::string roomName, Action action) const {
  // Copies: the call may outlive the toolkit that started it.
  return withShortLivedRoom<ContentPtr>(account_, projectId_, std::move(roomName), clientName_, std::move(action));
}

// The reference points into `arguments` or at a shared static null, so it must not be kept longer
// than `arguments`.
const Json& toolArgument(const Json& arguments, std::string_view field) {
  static const Json kNull;
  if (!arguments.is_object()) return kNull;
  const auto it = arguments.find(field);
  return it == arguments.end() ? kNull : *it;
}

bool toolFlag(const Json& arguments, std::string_view field) {
  const Json& value = toolArgument(arguments, field);
  return value.is_boolean() && value.get<bool>();
}

std::int64_t toolInteger(const Json& arguments, std::string_view field, std::int64_t minimum,
                         std::int64_t fallback) {
  const Json& value = toolArgument(arguments, field);
  if (value.is_null()) return fallback;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // A minimum below 0 would turn huge in the unsigned comparison, hence 0 or 1 only.
    // 9223372036854775808 comes back as 9223372036854775807, and 0 with minimum 1 falls through to
    // the throw.
    if (number >= std::uint64_t(minimum)) return number > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(number);
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= minimum) {
    return value.get<std::int64_t>();
  }
  throw RoomServerException(std::string(field) +
                            (minimum > 0 ? " must be a positive integer." : " must be a non-negative integer."));
}

Json toolInputSchema(const std::vector<std::string>& required, Json properties) {
  Json schema = Json::object();
  schema["type"] = "object";
  schema["additionalProperties"] = false;
  schema["required"] = required;
  schema["properties"] = std::move(properties);
  return schema;
}

Json toolProperty(Json type, const std::string& description) {
  Json property = Json::object();
  property["type"] = std::move(type);
  property["description"] = description;
  return property;
}

}  // namespace tandrel
