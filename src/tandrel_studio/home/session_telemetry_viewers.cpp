/*
 * Shows converted session events in the live trace and metrics viewers. Each wrapper widget fills
 * an event log of its own and points its viewer at that log, so the log has to outlive the viewer.
 * The builders read the lent arguments and fall back to no events or no prices when nothing was
 * lent. Registration puts these builders and the log viewer's into the table of neighbour views
 * under their names.
 */
#include "tandrel_studio/home/session_telemetry_viewers.h"

#include "devtools/views/live_metrics_viewer.h"
#include "devtools/views/live_trace_viewer.h"
#include "tandrel_studio/home/session_log_viewer.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

void fillSessionLog(devtools::RoomEventLog& log, const SessionEvents& events) {
  for (const auto& event : events) log.append(event);
}

const SessionEvents& sessionEventsOf(const NeighbourViewArguments& arguments) {
  // Static because the function returns a reference, which must stay valid when no events were
  // lent.
  static const SessionEvents none;
  const auto* events = arguments.object<const SessionEvents>("events");
  return events ? *events : none;
}

}  // namespace

SessionTraceViewer::SessionTraceViewer(const SessionEvents& events, const QString& search, QWidget* parent)
    : QWidget(parent), viewer_(new devtools::LiveTraceViewer(this)) {
  fillSessionLog(log_, events);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(viewer_);
  viewer_->setSearch(search);
  viewer_->setEvents(&log_);
}

// The viewers listen to their lists: they go before the lists do.
SessionTraceViewer::~SessionTraceViewer() { delete viewer_; }

SessionMetricsViewer::SessionMetricsViewer(const SessionEvents& events, std::optional<Json> pricing,
                                           QWidget* parent)
    : QWidget(parent), viewer_(new devtools::LiveMetricsViewer(this)) {
  fillSessionLog(log_, events);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(viewer_);
  viewer_->setPricing(std::move(pricing));
  viewer_->setEvents(&log_);
}

// Members are destroyed before the QWidget base deletes its children, so without this delete the
// viewer would still be alive when log_ is gone.
SessionMetricsViewer::~SessionMetricsViewer() { delete viewer_; }

QWidget* buildSessionTraceViewer(const NeighbourViewArguments& arguments, QWidget* parent) {
  return new SessionTraceViewer(sessionEventsOf(arguments), arguments.value(QStringLiteral("search")).trimmed(), parent);
}

QWidget* buildSessionMetricsViewer(const NeighbourViewArguments& arguments, QWidget* parent) {
  const auto* pricing = arguments.object<const Json>("pricing");
  return new SessionMetricsViewer(sessionEventsOf(arguments), pricing ? std::optional<Json>(*pricing) : std::nullopt,
                                  parent);
}

void addSessionTelemetryViewers() {
  const std::pair<const char*, NeighbourViewBuilder> viewers[] = {{"LiveLogViewer", buildSessionLogViewer},
                                                                  {"LiveTraceViewer", buildSessionTraceViewer},
                                                                  {"LiveMetricsViewer", buildSessionMetricsViewer}};
  for (const auto& [name, builder] : viewers) {
    // A name that is already taken keeps its builder, so a second call changes nothing, and
    // between this and addTelemetryViewerStandIns the first to run wins.
    if (!NeighbourViews::has(QString::fromLatin1(name))) NeighbourViews::add(QString::fromLatin1(name), builder);
  }
}

}  // namespace tandrel::studio
