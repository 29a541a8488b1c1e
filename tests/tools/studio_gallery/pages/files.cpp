// The room's left column against an in-process test room: the storage tree
// with an expanded folder and the green "datasets" entry, hidden files on,
// a folder being deleted, and the messaging pane with the local participant,
// an agent with unread messages and a person; and a room without agents.

#include "gallery_page.h"

#include "components/storage/pending_storage_deletes.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_studio/rooms/controller/room_controller.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/files_pane.h"
#include "tandrel_studio/rooms/messaging/messaging_pane.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;

// Gives each view a complete room of its own: a server with storage and messaging toolkits, a
// client that connects to it, and the files pane on top. The view's factory makes a FilesBackdrop
// that is still empty; its show function calls open(), which starts the client, enables messaging
// and adds the pane. Steps such as expand() use the pane pointer, so they need an open() that
// returned non-null. Waits pump the event loop under a time limit, and those after the client's
// start simply go on when it runs out.
struct FilesRoom {
  explicit FilesRoom(bool withAgents) {
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    for (const char* path : {"README.md", "notes.txt", ".env", ".threads/main.thread", "docs/plan.document",
                             "docs/intake.form", "docs/spec.schema", "sales/orders.lance/data.bin",
                             "sales/a quarterly summary of every region with a very long name.md",
                             "team/notes.memory/x", "images/diagram.png"}) {
      // Only files are entered. Folders such as docs and sales exist just as prefixes of these
      // paths, and expand() asks for them by that name.
      storage.files[path] = {};
    }
    if (withAgents) {
      messaging.participants = {{"agent-assistant", "agent",
                                 {{"name", "Assistant"}, {"supports_chat", true}, {"supports_voice", false}}},
                                {"agent-voice", "agent", {{"name", "Receptionist"}, {"supports_voice", true}}},
                                {"person-1", "user", {{"name", "Bea"}}}};
    }
  }
  ~FilesRoom() { client.dispose(); }

  testing::TestRoomServer server;
  // The host takes the server and the toolkits take the host, so this order matters; the client is
  // declared last and destroyed first.
  testing::RoomToolHost host{server};
  testing::TestStorageToolkit storage{host};
  testing::TestMessagingToolkit messaging{host};
  RoomClient client{[this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); }};
};

// The page behind the pane, holding its room and controllers; the pane comes
// once the room has started.
class FilesBackdrop final : public QWidget {
public:
  explicit FilesBackdrop(bool withAgents) : room(withAgents), controller(room.client) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  ~FilesBackdrop() override {
    // The pane holds pointers to the client, documents, controller and services, all members here.
    // Left to the QWidget destructor it would outlive them, as child widgets go only after
    // members.
    delete pane;
    if (pending) pending->complete();
  }

  // Returns null if the client fails to start or takes over five seconds. A pane whose file list
  // is late is still returned.
  studio::FilesPane* open() {
    auto started = room.client.start();
    if (!testing::pumpUntil([&] { return started.isDone(); }, 5s) || started.hasError()) return nullptr;
    room.client.messaging().enable();
    pane = new studio::FilesPane({"gallery", "lobby", nullptr, &room.client, &documents, &controller, &services});
    layout()->addWidget(pane);
    testing::pumpUntil([&] { return pane->fileList()->entries().has_value(); }, 5s);
    return pane;
  }
  void expand(const QString& name) {
    // Delivers queued layout requests first, so that the rows are laid out before one is looked up
    // and clicked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (auto* row = pane->fileList()->rowOf(name)) row->click();
    // The nested list exists only after the click took effect; for a name without a row this waits
    // the full five seconds.
    testing::pumpUntil([&] {
      auto* nested = pane->fileList()->nestedListOf(name);
      return nested && nested->entries().has_value();
    }, 5s);
  }

  FilesRoom room;
  studio::RoomController controller;
  studio::DocumentsController documents;
  studio::ServicesResource services{[] { return async::Future<std::vector<ServiceSpec>>::value({}); }};
  studio::FilesPane* pane = nullptr;
  std::optional<studio::PendingStorageDeleteHandle> pending;
};

void showTree(QWidget* view) {
  auto* backdrop = static_cast<FilesBackdrop*>(view);
  if (!backdrop->open()) return;
  backdrop->expand("sales");
  backdrop->expand("docs");
  // The highlighted row follows the active tab (no router here to follow it).
  backdrop->documents.addDocument(std::make_shared<studio::OpenDocument>(".document", "docs/plan.document"));
  // The messages below come from this agent, so its entry should be in the pane before they
  // arrive.
  testing::pumpUntil([&] { return backdrop->pane->messagingPane()->entryOf("agent-assistant") != nullptr; }, 5s);
  for (int i = 0; i < 3; ++i) {
    testing::TestMessagingToolkit::pushRoomMessage(*backdrop->room.server.connection(0), "agent-assistant", "chat",
                                                   {{"text", "hello"}});
  }
  testing::pumpFor(300ms);
}

void showHidden(QWidget* view) {
  auto* backdrop = static_cast<FilesBackdrop*>(view);
  backdrop->controller.setShowHiddenFiles(true);
  if (!backdrop->open()) return;
  backdrop->controller.setShowHiddenFiles(true);
  testing::pumpFor(200ms);
}

void showDeletePending(QWidget* view) {
  auto* backdrop = static_cast<FilesBackdrop*>(view);
  if (!backdrop->open()) return;
  backdrop->expand("docs");
  // The handle is kept in the backdrop so that the deletion stays pending while the view is shown;
  // the destructor completes it.
  backdrop->pending = studio::PendingStorageDeletes::begin(true, "docs", {"gallery", "lobby"});
  testing::pumpFor(200ms);
}

void openOnly(QWidget* view) {
  if (static_cast<FilesBackdrop*>(view)->open()) testing::pumpFor(200ms);
}

}  // namespace

STUDIO_GALLERY_PAGE("files", [](GalleryPage& page) {
  page.addView("tree", [](QWidget*) { return new FilesBackdrop(true); }, showTree, 100ms);
  page.addView("hidden-files", [](QWidget*) { return new FilesBackdrop(true); }, showHidden, 100ms);
  page.addView("delete-pending", [](QWidget*) { return new FilesBackdrop(true); }, showDeletePending, 100ms);
  page.addView("no-agents", [](QWidget*) { return new FilesBackdrop(false); }, openOnly, 100ms);
});

}  // namespace tandrel::gallery
