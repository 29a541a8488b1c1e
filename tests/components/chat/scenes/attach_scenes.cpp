// The attach button in a composer's tool area: the menu of a room-backed
// thread with the "MCP" entry checked, the menu of a thread without a room
// whose model takes a few types inline, and the "Select files" dialog over
// a room's storage (the test room server, in process).

#include "scene_support.h"

#include "components/chat/composer/chat_thread_attach_button.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/threads/chat_thread_controller.h"
#include "gallery_page.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "tandrel/client/room_client.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// A room whose storage holds a few files; started once for the run.
struct AttachRoom {
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestStorageToolkit storage{host};
  std::unique_ptr<RoomClient> client;
  async::Future<void> started = async::readyFuture();
  std::unique_ptr<ChatThreadController> controller;
};

AttachRoom& attachRoom() {
  static AttachRoom* const room = [] {
    auto* made = new AttachRoom;
    made->server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    for (const char* path : {"briefs/launch-plan.md", "data/q3-revenue.csv", "notes.txt", "diagram.png", "report.pdf"}) {
      made->storage.files[path] = testing::StoredFile{"content", ""};
    }
    const QUrl url = made->server.url();
    made->client = std::make_unique<RoomClient>([url] { return std::make_shared<WebSocketClientProtocol>(url, "token"); });
    made->started = made->client->start([] {}, [](std::exception_ptr) {});
    made->controller = std::make_unique<ChatThreadController>(made->client.get());
    made->controller->toggleToolkit();
    return made;
  }();
  return *room;
}

ChatThreadController& roomlessController() {
  static auto* const controller = new ChatThreadController(nullptr);
  return *controller;
}

// A composer with the attach button in its tool area, at the bottom.
QWidget* composerWithAttach(QWidget* window, ChatThreadController& controller, ChatThreadAttachButton::Options options,
                            const QString& caption) {
  QVBoxLayout* layout = nullptr;
  auto* panel = scenePanel(window, &layout);
  layout->addWidget(sceneCaption(caption, panel));
  layout->addStretch(1);
  auto* attach = new ChatThreadAttachButton(controller, std::move(options));
  auto* box = standInComposer(panel, attach);
  layout->addWidget(box);
  return panel;
}

ChatThreadAttachButton* attachIn(QWidget* view) { return studio::findDescendant<ChatThreadAttachButton>(view); }

void openMenu(QWidget* view) {
  if (auto* attach = attachIn(view); attach && attach->button()) attach->button()->click();
}

void registerAttachScenes(gallery::GalleryPage& page) {
  page.addView(
      "room-menu",
      [](QWidget* window) {
        auto& room = attachRoom();
        return composerWithAttach(window, *room.controller, {.agentName = "assistant", .supportsMcp = true},
                                  "A room-backed thread, MCP on");
      },
      openMenu);
  page.addView(
      "inline-menu",
      [](QWidget* window) {
        return composerWithAttach(window, roomlessController(),
                                  {.supportsInlineAttachments = true,
                                   .acceptedMimeTypes = {"application/pdf", "text/plain", "image/png"}},
                                  "No room: the model takes PDF, text and PNG inline");
      },
      openMenu);
  page.addView(
      "select-files",
      [](QWidget* window) {
        auto& room = attachRoom();
        return composerWithAttach(window, *room.controller, {.agentName = "assistant", .supportsMcp = true},
                                  "Add from room...");
      },
      [](QWidget* view) {
        if (auto* attach = attachIn(view)) (void)attach->browseFiles();
      },
      600ms);
}

}  // namespace

STUDIO_GALLERY_PAGE("attach", registerAttachScenes);

}  // namespace tandrel::chat::scenes
