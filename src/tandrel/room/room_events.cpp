#include "tandrel/room/room_events.h"

#include "tandrel/common/record_reader.h"
#include "tandrel/wire/content.h"

namespace tandrel {

RoomStatusEvent RoomStatusEvent::fromJson(const Json& object) {
  const RecordReader reader(object);
  auto status = reader.text("status");
  auto message = reader.text("message");
  return {std::move(status), std::move(message)};
}

// An object is kept as it came (a session's stored telemetry makes tens of
// thousands at once); anything else is refused.
RoomLogEvent::RoomLogEvent(std::string type, Json data)
    : type_(std::move(type)), data_(data.is_object() ? std::move(data) : jsonObject(data)) {}

}  // namespace tandrel
