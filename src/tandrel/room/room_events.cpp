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

RoomLogEvent::RoomLogEvent(std::string type, Json data) : type_(std::move(type)), data_(jsonObject(data)) {}

}  // namespace tandrel
