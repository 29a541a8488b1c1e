#include "tandrel/room_events.h"

#include "tandrel/content.h"
#include "tandrel/record_reader.h"

namespace tandrel {

RoomStatusEvent RoomStatusEvent::fromJson(const Json& object) {
  const RecordReader reader(object);
  auto status = reader.text("status");
  auto message = reader.text("message");
  return {std::move(status), std::move(message)};
}

RoomLogEvent::RoomLogEvent(std::string type, Json data) : type_(std::move(type)), data_(jsonObject(data)) {}

}  // namespace tandrel
