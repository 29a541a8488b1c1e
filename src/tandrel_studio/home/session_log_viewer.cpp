/*
 * Shows a stored session's log records in a live log viewer: the builder takes the lent records by
 * move, and the constructor passes them on to the viewer before it applies the level and the
 * search text.
 */
#include "tandrel_studio/home/session_log_viewer.h"

#include "devtools/views/live_log_viewer.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QVBoxLayout>

#include <utility>

namespace tandrel::studio {

// The records follow no event list, so the viewer is never given one: it
// would start over from that list.
SessionLogViewer::SessionLogViewer(devtools::LiveLogRecords records, const QString& search,
                                   devtools::LogLevelFilter level, QWidget* parent)
    : QWidget(parent), viewer_(new devtools::LiveLogViewer(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(viewer_);
  viewer_->adoptRecords(std::move(records));
  viewer_->setLevel(level);
  viewer_->setSearch(search);
}

QWidget* buildSessionLogViewer(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* lent = arguments.object<devtools::LiveLogRecords>("records");
  devtools::LiveLogRecords records;
  // Exchanging with a fresh value leaves the lender an empty records object it can go on using;
  // when nothing was lent, the viewer adopts empty records.
  if (lent) records = std::exchange(*lent, devtools::LiveLogRecords());
  return new SessionLogViewer(std::move(records), arguments.value(QStringLiteral("search")).trimmed(),
                              devtools::logLevelFilterOfLabel(arguments.value(QStringLiteral("level"))), parent);
}

}  // namespace tandrel::studio
