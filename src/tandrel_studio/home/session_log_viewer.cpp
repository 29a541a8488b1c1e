#include "tandrel_studio/home/session_log_viewer.h"

#include "devtools/views/live_log_viewer.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {

SessionLogViewer::SessionLogViewer(const SessionEvents& events, const QString& search,
                                   devtools::LogLevelFilter level, QWidget* parent)
    : QWidget(parent), viewer_(new devtools::LiveLogViewer(this)) {
  for (const auto& event : events) log_.append(event);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(viewer_);
  viewer_->setLevel(level);
  viewer_->setSearch(search);
  viewer_->setEvents(&log_);
  viewer_->processPendingEvents();
}

// The viewer listens to the list: it goes before the list does.
SessionLogViewer::~SessionLogViewer() { delete viewer_; }

QWidget* buildSessionLogViewer(const NeighbourViewArguments& arguments, QWidget* parent) {
  const auto* events = arguments.object<const SessionEvents>("events");
  static const SessionEvents none;
  return new SessionLogViewer(events ? *events : none, arguments.value(QStringLiteral("search")).trimmed(),
                              devtools::logLevelFilterOfLabel(arguments.value(QStringLiteral("level"))), parent);
}

}  // namespace tandrel::studio
