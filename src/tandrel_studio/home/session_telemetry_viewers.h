#pragma once

// The session page's traces and metrics in the live trace and metrics
// viewers: the stored rows, once converted, handed to the viewer as a room
// event list of their own. The page's search drives the trace viewer; the
// price list the page fetched prices the metrics. `addSessionTelemetryViewers`
// adds the three viewers (logs: session_log_viewer.h) to the table of
// neighbour views as "LiveLogViewer", "LiveTraceViewer" and
// "LiveMetricsViewer"; the last two read the events lent under "events" (a
// SessionEvents), the first takes the records lent under "records".

#include "core/json.h"
#include "devtools/room_event_log.h"
#include "tandrel/room/room_events.h"
#include "tandrel_studio/home/session_telemetry.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace tandrel::devtools {
class LiveMetricsViewer;
class LiveTraceViewer;
}  // namespace tandrel::devtools

namespace tandrel::studio {

class NeighbourViewArguments;

class SessionTraceViewer final : public QWidget {
public:
  SessionTraceViewer(const SessionEvents& events, const QString& search, QWidget* parent = nullptr);
  ~SessionTraceViewer() override;
  [[nodiscard]] devtools::LiveTraceViewer* viewer() const { return viewer_; }

private:
  devtools::RoomEventLog log_;
  devtools::LiveTraceViewer* viewer_;
};

class SessionMetricsViewer final : public QWidget {
public:
  SessionMetricsViewer(const SessionEvents& events, std::optional<Json> pricing, QWidget* parent = nullptr);
  ~SessionMetricsViewer() override;
  [[nodiscard]] devtools::LiveMetricsViewer* viewer() const { return viewer_; }

private:
  devtools::RoomEventLog log_;
  devtools::LiveMetricsViewer* viewer_;
};

// The "LiveTraceViewer" neighbour view: "events" and the text "search".
[[nodiscard]] QWidget* buildSessionTraceViewer(const NeighbourViewArguments& arguments, QWidget* parent);
// The "LiveMetricsViewer" neighbour view: "events" and the price list lent
// under "pricing" (a Json), if any.
[[nodiscard]] QWidget* buildSessionMetricsViewer(const NeighbourViewArguments& arguments, QWidget* parent);

void addSessionTelemetryViewers();

}  // namespace tandrel::studio
