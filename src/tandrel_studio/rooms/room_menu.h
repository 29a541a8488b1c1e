#pragma once

// The room menu: the workspace's one menu, an icon button floating at the
// top left. It leads out of the room, to its agents, toolkits, queues,
// tables and memory, to the project's room-scoped settings (five sheets), to
// the keychain; it switches the panes and shuts the room's session down.
// The page rebuilds its items whenever the room controller notifies, so
// the switches' icons show their state.

#include "components/ui/context_menu.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>

#include <functional>

class QWidget;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class DocumentsController;
class RoomController;
class ShadMenuButton;

struct RoomMenuContext {
  QWidget* context = nullptr;
  RoomClient* room = nullptr;
  RoomController* controller = nullptr;
  DocumentsController* documents = nullptr;
  QString projectId;
  QString roomName;
  const Tandrel* account = nullptr;
  // "Shutdown": the page's own, since it owns the connection.
  std::function<void()> shutdown;
};

[[nodiscard]] MenuItems roomMenuItems(const RoomMenuContext& menu);
[[nodiscard]] ShadMenuButton* roomMenuButton(const RoomMenuContext& menu, QWidget* parent = nullptr);

// The sheet of one of the project's room-scoped settings: from the right, at
// most 900 pixels wide, without action buttons, over the neighbour view
// `view`.
void openRoomSheet(QWidget* context, const QString& title, const QString& description, const QString& view,
                   const RoomMenuContext& menu, bool editable = true);

}  // namespace tandrel::studio
