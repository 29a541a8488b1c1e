#pragma once

// The workspace of a connected room, from the outside in: the developer log
// listener filling the page's events, the meeting scope, one room
// controller, the room's services, the user-interface toolkit served into
// the room (its display-document action opens the document through the
// room address's "p"), and the panes with the room menu floating 10 pixels
// from the top and the left, rebuilt when the room controller or the
// meeting's media room changes.

#include "core/json.h"
#include "devtools/room_developer_logs_listener.h"
#include "devtools/room_event_log.h"
#include "session/resource.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/specs/service_spec.h"
#include "tandrel_studio/rooms/room_menu.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class DeveloperConsolePanel;
class DocumentsController;
class DocumentsPane;
class MeetingController;
class RoomController;
class RoomPanes;
class ShadMenuButton;
struct RoomLayout;

struct RoomWorkspaceContext {
  QString projectId;
  QString roomName;
  const Tandrel* account = nullptr;
  DocumentsController* documents = nullptr;
  devtools::RoomEventLog* events = nullptr;
  // Subscribed to this workspace's room while the workspace lives.
  devtools::RoomDeveloperLogsListener* logs = nullptr;
  RoomLayout* layout = nullptr;
  // The image the console's "Add Terminal" starts.
  QString terminalImage;
  std::function<void(RoomClient&)> shutdown;
};

class RoomWorkspace final : public QWidget {
public:
  RoomWorkspace(RoomClient& room, RoomWorkspaceContext context, QWidget* parent = nullptr);
  ~RoomWorkspace() override;

  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] RoomController& controller() const { return *controller_; }
  [[nodiscard]] Resource<std::vector<ServiceSpec>>& services() const { return *services_; }
  [[nodiscard]] RoomPanes* panes() const;
  [[nodiscard]] DocumentsPane* documentsPane() const;
  [[nodiscard]] DeveloperConsolePanel* console() const;
  [[nodiscard]] ShadMenuButton* menuButton() const;
  // The pricing arrived (none: it failed).
  void setPricing(std::optional<Json> pricing);

  // The display-document action of the toolkit served into the room.
  void displayDocument(const std::string& path);

private:
  QWidget* buildBody(MeetingController& meeting);
  void rebuildMenu();

  RoomClient& room_;
  RoomWorkspaceContext context_;
  std::unique_ptr<RoomController> controller_;
  std::unique_ptr<Resource<std::vector<ServiceSpec>>> services_;
  QPointer<RoomPanes> panes_;
  QPointer<DocumentsPane> documentsPane_;
  QPointer<DeveloperConsolePanel> console_;
  QPointer<ShadMenuButton> menu_;
  QPointer<QWidget> body_;
  RoomMenuContext menuContext_;
  Subscription menuRebuilds_;
  Subscription mediaRoomRebuilds_;
};

}  // namespace tandrel::studio
