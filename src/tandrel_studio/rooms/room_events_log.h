#pragma once

// The room's developer log events, collected by the room page: it owns the
// list, so hiding the console or reconnecting keeps what came so far.
// RoomDeveloperLogsListener fills it from the room's log stream while the
// workspace is shown.

#include "async/stream.h"
#include "core/change_emitter.h"
#include "tandrel/room/room_events.h"

#include <QWidget>

#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class RoomEvents final : public ChangeEmitter {
public:
  void append(RoomEventPtr event);
  [[nodiscard]] const std::vector<RoomEventPtr>& events() const { return events_; }

private:
  std::vector<RoomEventPtr> events_;
};

// Listens to the room's developer log stream while shown (from its first
// show until it goes) and appends each event to `events`. A stream that
// ends or fails is not asked again: the room's log records stay as they are.
class RoomDeveloperLogsListener final : public QWidget {
public:
  RoomDeveloperLogsListener(RoomClient& room, RoomEvents& events, QWidget* child, QWidget* parent = nullptr);

protected:
  void showEvent(QShowEvent* event) override;

private:
  RoomClient& room_;
  RoomEvents& events_;
  async::StreamSubscription logs_;
  bool listening_ = false;
};

// One event as the console's plain lines show it.
[[nodiscard]] QString roomEventLine(const RoomEvent& event);

}  // namespace tandrel::studio
