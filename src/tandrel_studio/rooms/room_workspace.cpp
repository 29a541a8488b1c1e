/*
 * Assembles the working area of a connected room and ties it to the state lent through the
 * context. The constructor nests a meeting scope in a developer logs scope; the meeting scope's
 * builder calls buildBody, which creates the files pane, documents pane and console, hands them to
 * the splitter panes and floats the menu above. Changes of the room controller or the meeting's
 * media room then refill the menu from the one stored menu context.
 */
#include "tandrel_studio/rooms/room_workspace.h"

#include "components/meetings/meeting_scope.h"
#include "components/room_scope/client_toolkits.h"
#include "components/ui/menu_button.h"
#include "components/ui_toolkit/agent_prompts.h"
#include "components/ui_toolkit/ui_toolkit.h"
#include "devtools/views/room_developer_logs_scope.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel/services/services_client.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/rooms/controller/room_controller.h"
#include "tandrel_studio/rooms/developer_console_panel.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/documents_pane.h"
#include "tandrel_studio/rooms/room_menu.h"
#include "tandrel_studio/rooms/room_panes.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kMenuInset = 10;

// Two layers: the panes fill the area, the menu floats above them.
class RoomWorkspaceLayers final : public QWidget {
public:
  void setLayers(QWidget* panes, QWidget* menu) {
    panes_ = panes;
    menu_ = menu;
    // The position is set once; later resizes touch only the menu's size and its place in the
    // stack.
    menu_->move(kMenuInset, kMenuInset);
    menu_->raise();
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (panes_) panes_->setGeometry(rect());
    if (menu_) {
      // No layout manages the menu, so its size has to be fitted to its contents by hand.
      menu_->adjustSize();
      menu_->raise();
    }
  }

private:
  QPointer<QWidget> panes_;
  QPointer<QWidget> menu_;
};

}  // namespace

RoomWorkspace::RoomWorkspace(RoomClient& room, RoomWorkspaceContext context, QWidget* parent)
    : QWidget(parent),
      room_(room),
      context_(std::move(context)),
      controller_(std::make_unique<RoomController>(room)),
      services_(std::make_unique<Resource<std::vector<ServiceSpec>>>(
          [&room] { return room.services().list(); })) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* meeting = new MeetingScope(room_, [this](QWidget* previous, MeetingController& meeting) -> QWidget* {
    // A repeated build keeps the first body. Building again would make a second set of panes and
    // point the members and menu subscriptions at it.
    if (previous) return previous;
    // The toolkit is shared and may outlive the workspace, so its callback holds a guarded pointer
    // that turns null.
    QPointer<RoomWorkspace> self = this;
    UIContext ui{this, participantNames(room_.messaging()), systemFilePicker()};
    auto toolkit = std::make_shared<UIToolkit>(ui, [self](const std::string& path) {
      if (self) self->displayDocument(path);
    });
    return new ClientToolkits(room_, {toolkit}, buildBody(meeting));
  });
  context_.logs->setRoom(&room_);
  layout->addWidget(new devtools::RoomDeveloperLogsScope(*context_.events, *context_.logs, meeting));
}

// The children are deleted by hand because the QWidget base would do it only after the members,
// controller_ and services_ among them, are gone.
RoomWorkspace::~RoomWorkspace() {
  // A newer workspace may have taken the listener over already.
  if (context_.logs->room() == &room_) context_.logs->setRoom(nullptr);
  // Cancelled before the widgets go, so a change during their deletion cannot call rebuildMenu.
  menuRebuilds_.cancel();
  mediaRoomRebuilds_.cancel();
  // The panes listen to the controller and the services: they go first.
  for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
}

RoomPanes* RoomWorkspace::panes() const { return panes_; }
DocumentsPane* RoomWorkspace::documentsPane() const { return documentsPane_; }
DeveloperConsolePanel* RoomWorkspace::console() const { return console_; }
ShadMenuButton* RoomWorkspace::menuButton() const { return menu_; }

QWidget* RoomWorkspace::buildBody(MeetingController& meeting) {
  auto* body = new RoomWorkspaceLayers;
  body_ = body;
  NeighbourViewArguments files({{"project", context_.projectId}, {"room", context_.roomName}});
  // Lent as plain pointers: controller_ and services_ stay owned by the workspace, so the files
  // pane must not outlive it.
  files.lend("room", &room_).lend("documents", context_.documents).lend("controller", controller_.get());
  files.lend("services", services_.get()).lend("account", context_.account);
  auto* filesPane = NeighbourViews::build("FilesPane", files);
  documentsPane_ = new DocumentsPane(&room_, *context_.documents, context_.projectId, context_.roomName, 10);
  // The panes need the console to be built, so panes_ is not set yet; the callback looks it up
  // when it runs.
  console_ = new DeveloperConsolePanel(room_, *context_.events, context_.terminalImage, [this] {
    if (panes_) panes_->expandConsole();
  });
  panes_ = new RoomPanes(*controller_, *context_.documents, *context_.layout, filesPane, documentsPane_, console_,
                         body);
  // A reference to the member, not a local copy: rebuildMenu reads the same context later, so it
  // has to be filled in full before the button is made.
  auto& menu = menuContext_;
  menu.context = this;
  menu.room = &room_;
  menu.controller = controller_.get();
  menu.documents = context_.documents;
  menu.projectId = context_.projectId;
  menu.roomName = context_.roomName;
  menu.account = context_.account;
  QPointer<RoomWorkspace> self = this;
  // Does nothing once the workspace is gone or when the context came without a shutdown action.
  menu.shutdown = [self] {
    if (self && self->context_.shutdown) self->context_.shutdown(self->room_);
  };
  menu_ = roomMenuButton(menu, body);
  body->setLayers(panes_, menu_);
  menuRebuilds_ = controller_->addListener([this] { rebuildMenu(); });
  mediaRoomRebuilds_ = meeting.mediaRoom().addListener([this] { rebuildMenu(); });
  return body;
}

void RoomWorkspace::rebuildMenu() {
  // The button itself stays in place and only its items are computed anew.
  if (menu_) menu_->setItems(roomMenuItems(menuContext_));
}

void RoomWorkspace::setPricing(std::optional<Json> pricing) {
  // Without a console the value is dropped, not kept for later.
  if (console_) console_->setPricing(std::move(pricing));
}

void RoomWorkspace::displayDocument(const std::string& path) {
  // Opens nothing directly: it goes to the room's address for that path, and the selection follows
  // from the address.
  go(this, roomLocationForPath(context_.projectId, context_.roomName, QString::fromStdString(path)));
}

}  // namespace tandrel::studio
