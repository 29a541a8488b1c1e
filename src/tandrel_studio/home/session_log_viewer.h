#pragma once

// The session page's logs in the live log viewer: the stored rows, once
// converted, handed to the viewer as a room event list of their own (past
// the list's cap, the newest). The page's search and level select drive the
// viewer; its rows can be selected, copied and opened in "Log Details" as in
// a room's console.

#include "devtools/log_level_filter.h"
#include "devtools/room_event_log.h"
#include "tandrel/room/room_events.h"
#include "tandrel_studio/home/session_telemetry.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace tandrel::devtools {
class LiveLogViewer;
}

namespace tandrel::studio {

class NeighbourViewArguments;

class SessionLogViewer final : public QWidget {
public:
  SessionLogViewer(const SessionEvents& events, const QString& search, devtools::LogLevelFilter level,
                   QWidget* parent = nullptr);
  ~SessionLogViewer() override;

  [[nodiscard]] devtools::LiveLogViewer* viewer() const { return viewer_; }

private:
  devtools::RoomEventLog log_;
  devtools::LiveLogViewer* viewer_;
};

// The "LiveLogViewer" neighbour view: the events lent under "events" (a
// SessionEvents), the texts "search" and "level" (a level
// filter's label).
[[nodiscard]] QWidget* buildSessionLogViewer(const NeighbourViewArguments& arguments, QWidget* parent);

}  // namespace tandrel::studio
