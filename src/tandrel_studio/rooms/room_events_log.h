#pragma once

// The console's plain line of a room event. The events themselves are the
// room visit's devtools::RoomEventLog, which the room page owns (so hiding
// the console or reconnecting keeps what came so far) and its
// devtools::RoomDeveloperLogsListener fills.

#include "tandrel/room/room_events.h"

#include <QString>

namespace tandrel::studio {

// One event as the console's plain lines show it.
[[nodiscard]] QString roomEventLine(const RoomEvent& event);

}  // namespace tandrel::studio
