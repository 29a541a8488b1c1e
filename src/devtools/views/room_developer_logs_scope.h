#pragma once

// Hands the room visit's event list (and the listener that fills it) to the
// views below it: the console finds it with `maybeOf` and reuses it rather
// than subscribing itself. Views follow the list through its change
// notifier (RoomEventLog is a ChangeEmitter).

#include "devtools/room_developer_logs_listener.h"
#include "devtools/room_event_log.h"

#include <QWidget>

namespace tandrel::devtools {

class RoomDeveloperLogsScope final : public QWidget {
public:
  RoomDeveloperLogsScope(RoomEventLog& events, RoomDeveloperLogsListener& listener, QWidget* child,
                         QWidget* parent = nullptr);

  [[nodiscard]] RoomEventLog& events() const { return events_; }
  [[nodiscard]] RoomDeveloperLogsListener& listener() const { return listener_; }

  // The nearest scope around `view`, or null.
  [[nodiscard]] static RoomDeveloperLogsScope* maybeOf(const QWidget* view);

private:
  RoomEventLog& events_;
  RoomDeveloperLogsListener& listener_;
};

}  // namespace tandrel::devtools
