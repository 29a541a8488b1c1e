/*
 * Wraps at most one child edge to edge, and lets a view below find this wrapper through its chain
 * of parents.
 */
#include "devtools/views/room_developer_logs_scope.h"

#include "components/ui/nearest_ancestor.h"

#include <QVBoxLayout>

namespace tandrel::devtools {

RoomDeveloperLogsScope::RoomDeveloperLogsScope(RoomEventLog& events, RoomDeveloperLogsListener& listener,
                                               QWidget* child, QWidget* parent)
    : QWidget(parent), events_(events), listener_(listener) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
}

RoomDeveloperLogsScope* RoomDeveloperLogsScope::maybeOf(const QWidget* view) {
  // The search starts at the parent, so a scope passed as `view` finds one around it, not itself.
  return view ? studio::nearestAncestor<RoomDeveloperLogsScope>(view->parentWidget()) : nullptr;
}

}  // namespace tandrel::devtools
