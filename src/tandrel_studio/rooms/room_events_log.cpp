/*
 * Turns a room event into one line of text, testing for the log and status kinds before falling
 * back to the event's name.
 */
#include "tandrel_studio/rooms/room_events_log.h"

namespace tandrel::studio {

QString roomEventLine(const RoomEvent& event) {
  if (const auto* log = dynamic_cast<const RoomLogEvent*>(&event)) {
    return QString::fromStdString(log->type() + " " + log->data().dump());
  }
  if (const auto* status = dynamic_cast<const RoomStatusEvent*>(&event)) {
    return QString::fromStdString(status->status() + " " + status->message());
  }
  return QString::fromStdString(event.name());
}

}  // namespace tandrel::studio
